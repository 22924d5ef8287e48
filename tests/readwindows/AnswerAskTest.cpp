// The read-receipt question, answered like a user would: the test finds the modal dialog
// while it runs and clicks in it.

#include "read/windows/AnswerAsk.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Runs answer on the question as soon as it shows.
void whenAsked(std::function<void(TfmAnswerAsk &)> answer)
{
    // Heap timer with no parent, started before askReadReceipt enters its modal loop. That loop's
    // events fire it every 5 ms. If no dialog ever shows, it keeps polling.
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<TfmAnswerAsk *>(widget);
            // A dialog that exists but is not yet visible is skipped, so the clicks only reach a
            // shown question.
            if (dialog && dialog->isVisible()) {
                // Stops and releases the timer before answering, so answer runs exactly once even
                // though the click ends the modal loop.
                poll->stop();
                poll->deleteLater();
                answer(*dialog);
                return;
            }
        }
    });
    poll->start();
}

void press(TfmAnswerAsk &dialog, QDialogButtonBox::StandardButton which)
{
    // ASSERT_TRUE in this void helper only leaves press, not the calling test.
    auto *box = dialog.findChild<QDialogButtonBox *>();
    ASSERT_TRUE(box);
    box->button(which)->click();
}

} // namespace

TEST(AnswerAsk, ReturnsTheChosenItemOnOkAndNothingOnCancel)
{
    // Each of the three items is returned as its index when OK is pressed.
    for (int choice = 0; choice < 3; ++choice) {
        SCOPED_TRACE(choice);
        whenAsked([choice](TfmAnswerAsk &dialog) {
            dialog.item(choice)->click();
            press(dialog, QDialogButtonBox::Ok);
        });
        // askReadReceipt blocks in its modal loop until the timer-driven clicks close the dialog.
        EXPECT_EQ(askReadReceipt(nullptr, QStringLiteral("anna@example.org")), std::optional<int>(choice));
    }

    // Cancel after choosing "send now" still sends nothing.
    whenAsked([](TfmAnswerAsk &dialog) {
        dialog.item(rrSendNow)->click();
        press(dialog, QDialogButtonBox::Cancel);
    });
    // Cancel gives nullopt whatever item was chosen.
    EXPECT_EQ(askReadReceipt(nullptr, QStringLiteral("anna@example.org")), std::nullopt);

    // The dialog is made for one question only.
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TfmAnswerAsk *>(widget));
}

TEST(AnswerAsk, ShowsTheSenderAsTextWithTheChoices)
{
    // A sender that looks like markup stays literal text.
    const QString sender = QStringLiteral("<b>Anna</b> <anna@example.org>");
    // Built directly and never shown, to inspect the texts without a modal loop.
    TfmAnswerAsk dialog(sender);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Empfangsbestätigung bearbeiten"));
    EXPECT_EQ(dialog.label()->text(),
              QStringLiteral("Der Absender <b>Anna</b> <anna@example.org> möchte eine automatische "
                             "Empfangsbestätigung.\n\nMöchten Sie dies absenden?"));
    // Plain text format is what keeps "<b>Anna</b>" in the label as literal characters.
    EXPECT_EQ(dialog.label()->textFormat(), Qt::PlainText);
    auto *group = dialog.findChild<QGroupBox *>();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), QStringLiteral("Was möchten Sie tun?"));
    EXPECT_EQ(dialog.item(0)->text(), QStringLiteral("Keine Empfangsbestästigung versenden"));
    EXPECT_EQ(dialog.item(1)->text(), QStringLiteral("Sofort die Empfangsbestätigung versenden"));
    EXPECT_EQ(dialog.item(2)->text(), QStringLiteral("Die Empfangsbestätigung in den Postausgang legen"));
    // With nothing clicked, the selection is rrNoReceipt.
    EXPECT_EQ(dialog.ItemIndex(), rrNoReceipt);
    auto *box = dialog.findChild<QDialogButtonBox *>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
    EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
}
