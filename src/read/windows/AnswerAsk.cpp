/*
 * Builds the modal read-receipt question: a plain-text label, three radio buttons in
 * ReadReceiptChoice order, and OK and Abbrechen. askReadReceipt runs one dialog on the stack and
 * returns ItemIndex after OK, so the number returned indexes that order.
 */
#include "read/windows/AnswerAsk.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarvio {

// %1 becomes the sender as given, and the two line breaks leave a blank line in the label.
QString answerAskText(const QString &sender)
{
    // The sender is shown as it is: the label takes plain text only.
    return QObject::tr("Der Absender %1 möchte eine automatische Empfangsbestätigung.\n\nMöchten Sie dies absenden?")
        .arg(sender);
}

TfmAnswerAsk::TfmAnswerAsk(const QString &sender, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmAnswerAsk"));
    setWindowTitle(tr("Empfangsbestätigung bearbeiten"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);

    m_label = new QLabel(answerAskText(sender), this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);

    auto *group = new QGroupBox(tr("Was möchten Sie tun?"), this);
    group->setObjectName(QStringLiteral("RadioGroup1"));
    auto *groupLayout = new QVBoxLayout(group);
    const QString texts[3] = {
        tr("Keine Empfangsbestästigung versenden"),
        tr("Sofort die Empfangsbestätigung versenden"),
        tr("Die Empfangsbestätigung in den Postausgang legen"),
    };
    // Button i sits at array index i and is named Item0 to Item2, so ItemIndex's loop index equals
    // the ReadReceiptChoice value.
    for (int i = 0; i < 3; ++i) {
        m_items[i] = new QRadioButton(texts[i], group);
        m_items[i]->setObjectName(QStringLiteral("Item%1").arg(i));
        groupLayout->addWidget(m_items[i]);
    }
    // The first choice is checked at start, so the dialog never opens with nothing chosen.
    m_items[rrNoReceipt]->setChecked(true);
    layout->addWidget(group);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Returns rrNoReceipt when no button is checked.
int TfmAnswerAsk::ItemIndex() const
{
    for (int i = 0; i < 3; ++i) {
        if (m_items[i]->isChecked())
            return i;
    }
    return rrNoReceipt;
}

// Indexes outside 0 to 2 are ignored, leaving the current choice unchanged.
void TfmAnswerAsk::setItemIndex(int index)
{
    if (index >= 0 && index < 3)
        m_items[index]->setChecked(true);
}

QRadioButton *TfmAnswerAsk::item(int index) const
{
    return index >= 0 && index < 3 ? m_items[index] : nullptr;
}

std::optional<int> askReadReceipt(QWidget *parent, const QString &sender)
{
    // Made for one question and freed afterwards.
    TfmAnswerAsk dialog(sender, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.ItemIndex();
}

} // namespace tarvio
