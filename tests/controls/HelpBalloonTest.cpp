// Help balloons: F1 on a control shows its help text, titled "Info Tarvio", at the control.
#include "addon/AddOnTestSupport.h"

#include "addon/AddOnServices.h"
#include "controls/ContextHelpText.h"
#include "controls/HelpBalloon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Knows the texts of two context numbers and fails for every other.
class FakeHelpServices : public AddOnServices
{
public:
    AddOnResult<QString> ContextHelpStr(int context) override
    {
        asked << context;
        if (context == 101)
            return AddOnResult<QString>::done(QStringLiteral("Geben Sie hier einen Suchbegriff ein."));
        if (context == 102)
            return AddOnResult<QString>::done(QStringLiteral("Wählen Sie eine Gruppe."));
        return AddOnResult<QString>::failed();
    }
    QList<int> asked;
};

class HelpBalloonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QHBoxLayout(&window);
        for (QWidget *w : {static_cast<QWidget *>(search), static_cast<QWidget *>(group),
                           static_cast<QWidget *>(unknown), static_cast<QWidget *>(plain)})
            layout->addWidget(w);
        group->setEditable(true);
        setHelpTag(search, 101);
        setHelpTag(group, 102);
        setHelpTag(unknown, 555);
        balloon = CreateHelpBalloon(&window);
        ASSERT_NE(balloon, nullptr);
        for (QWidget *w : {static_cast<QWidget *>(search), static_cast<QWidget *>(group),
                           static_cast<QWidget *>(unknown)})
            AddBalloonTool(balloon, w, QString());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QString balloonText() const { return balloon->shownText(); }
    QSize textSize() const { return balloon->findChild<QLabel *>(QStringLiteral("balloonText"))->size(); }

    FakeHelpServices services;
    ScopedAddOnServices installed{services};
    QWidget window;
    QLineEdit *search = new QLineEdit;
    QComboBox *group = new QComboBox;
    QLineEdit *unknown = new QLineEdit;
    QLineEdit *plain = new QLineEdit; // no help registered
    HelpBalloon *balloon = nullptr;
};

} // namespace

TEST_F(HelpBalloonTest, F1ShowsTheHelpTextOfTheControl)
{
    QTest::keyClick(search, Qt::Key_F1);
    EXPECT_EQ(services.asked, QList<int>{101});
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(balloonText(), QStringLiteral("Geben Sie hier einen Suchbegriff ein."));
    EXPECT_EQ(balloon->title(), QStringLiteral("Info Tarvio"));
    EXPECT_EQ(balloon->icon(), HelpBalloon::InformationIcon);
    EXPECT_EQ(balloon->autoHideDelay(), 60000);
    EXPECT_EQ(balloon->shownControl(), search);
    EXPECT_EQ(balloon->lastHelpedControl(), search);
    // At the control: just below it.
    const QPoint below = search->mapToGlobal(QPoint(0, search->height()));
    EXPECT_NEAR(balloon->geometry().top(), below.y(), 4);
}

TEST_F(HelpBalloonTest, AnUnknownNumberSaysThereIsNoHelpAndThePreviousBalloonIsEmptied)
{
    QTest::keyClick(search, Qt::Key_F1);
    QTest::keyClick(unknown, Qt::Key_F1);
    EXPECT_EQ(balloonText(), QStringLiteral("keine Hilfe"));
    EXPECT_EQ(balloon->shownControl(), unknown);
    EXPECT_TRUE(balloon->toolText(search).isEmpty());
    EXPECT_EQ(balloon->lastHelpedControl(), unknown);

    // Without any add-on services the same.
    AddOnServices none;
    ScopedAddOnServices noServices(none);
    EXPECT_EQ(balloonHelpText(101), QStringLiteral("keine Hilfe"));
}

TEST_F(HelpBalloonTest, HelpFromInsideAControlAndFromTheWhatsThisMode)
{
    // F1 in the edit field of the combo box is help for the combo box.
    QTest::keyClick(group->lineEdit(), Qt::Key_F1);
    EXPECT_EQ(balloonText(), QStringLiteral("Wählen Sie eine Gruppe."));
    EXPECT_EQ(balloon->shownControl(), group);

    // The title-bar help button and a click on the control.
    QHelpEvent query(QEvent::QueryWhatsThis, QPoint(2, 2), search->mapToGlobal(QPoint(2, 2)));
    query.ignore();
    QCoreApplication::sendEvent(search, &query);
    EXPECT_TRUE(query.isAccepted());
    QHelpEvent help(QEvent::WhatsThis, QPoint(2, 2), search->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(search, &help);
    EXPECT_EQ(balloonText(), QStringLiteral("Geben Sie hier einen Suchbegriff ein."));
    EXPECT_TRUE(group->property("tarvioHelpTag").isValid());
    EXPECT_TRUE(balloon->toolText(group).isEmpty());
}

TEST_F(HelpBalloonTest, ControlsWithoutHelpAreLeftToTheWindow)
{
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    f1.ignore();
    QCoreApplication::sendEvent(plain, &f1);
    EXPECT_FALSE(balloon->isVisible());
    EXPECT_FALSE(f1.isAccepted()); // goes on to the window's own help
    EXPECT_TRUE(services.asked.isEmpty());
}

TEST_F(HelpBalloonTest, TheBalloonIsAsWideAsItsText)
{
    const int maxWidth = balloon->maximumTextWidth();
    const QFontMetrics metrics = balloon->findChild<QLabel *>(QStringLiteral("balloonText"))->fontMetrics();

    ShowBalloonText(balloon, search, HelpBalloon::InformationIcon, QStringLiteral("Kurz"), QStringLiteral("Info Tarvio"));
    ASSERT_TRUE(balloon->popUp(search));
    const QSize shortText = textSize();
    EXPECT_GE(shortText.width(), metrics.horizontalAdvance(QStringLiteral("Kurz")));
    EXPECT_LT(shortText.width(), metrics.horizontalAdvance(QStringLiteral("Kurz")) + 20);
    EXPECT_LT(shortText.height(), 2 * metrics.lineSpacing());

    // Two lines (CR LF as the header panel gives them) keep their break.
    ShowBalloonText(balloon, search, HelpBalloon::InformationIcon,
                    QStringLiteral("Kopie an: \r\nanna@example.org, bernd@example.org"), QStringLiteral("Info Tarvio"));
    const QSize twoLines = textSize();
    EXPECT_GE(twoLines.width(), metrics.horizontalAdvance(QStringLiteral("anna@example.org, bernd@example.org")));
    EXPECT_GE(twoLines.height(), 2 * metrics.lineSpacing() - 2);
    EXPECT_LT(twoLines.height(), 3 * metrics.lineSpacing());

    // A long text wraps at the maximum width.
    const QString longText = QStringLiteral("Dieser Hilfetext ist lang. ").repeated(20);
    ShowBalloonText(balloon, search, HelpBalloon::InformationIcon, longText, QStringLiteral("Info Tarvio"));
    const QSize wrapped = textSize();
    EXPECT_LE(wrapped.width(), maxWidth);
    EXPECT_GT(wrapped.width(), maxWidth / 2);
    EXPECT_GE(wrapped.height(), 3 * metrics.lineSpacing());
    EXPECT_EQ(balloonText(), longText);

    // An empty text hides the balloon shown at that control.
    ShowBalloonText(balloon, search, HelpBalloon::NoIcon, QString(), QString());
    EXPECT_FALSE(balloon->isVisible());
    EXPECT_EQ(balloon->title(), QStringLiteral("Info Tarvio")); // no title given: kept
}

TEST_F(HelpBalloonTest, ATextShowsWhileThePointerRestsOnTheControl)
{
    // The header panel's Cc balloon: a text set without help being asked.
    const QPoint inside(3, 3);
    QHelpEvent hover(QEvent::ToolTip, inside, unknown->mapToGlobal(inside));
    QCoreApplication::sendEvent(unknown, &hover);
    EXPECT_FALSE(balloon->isVisible()); // no text yet

    ShowBalloonText(balloon, unknown, HelpBalloon::InformationIcon, QStringLiteral("Kopie an: \r\nx@example.org"),
                    QStringLiteral("Info Tarvio"));
    EXPECT_FALSE(balloon->isVisible()); // set, not shown
    QHelpEvent again(QEvent::ToolTip, inside, unknown->mapToGlobal(inside));
    QCoreApplication::sendEvent(unknown, &again);
    EXPECT_TRUE(balloon->isVisible());
    EXPECT_EQ(balloonText(), QStringLiteral("Kopie an: \nx@example.org"));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(unknown, &leave);
    EXPECT_FALSE(balloon->isVisible());

    // A balloon asked for with F1 stays when the pointer moves on.
    QTest::keyClick(search, Qt::Key_F1);
    QEvent leaveSearch(QEvent::Leave);
    QCoreApplication::sendEvent(search, &leaveSearch);
    EXPECT_TRUE(balloon->isVisible());
    // The owner window going away takes it along.
    window.hide();
    EXPECT_FALSE(balloon->isVisible());
}

TEST(HelpBalloonCreation, NoBalloonWithoutAnOwner)
{
    EXPECT_EQ(CreateHelpBalloon(nullptr), nullptr);
    ShowBalloonText(nullptr, nullptr, 1, QStringLiteral("x"), QStringLiteral("y")); // harmless
    AddBalloonTool(nullptr, nullptr);
}
