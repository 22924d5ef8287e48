#pragma once
// The read-receipt question: the sender of the shown message asks for a receipt, and the
// user chooses whether none is sent, one is sent at once, or one is put into the outbox.
// The dialog is an ordinary modal QDialog, so a test finds it among the top-level widgets
// and answers it like a user.

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QRadioButton;

namespace tarvio {

// The choices of the question, in the order of the radio group.
enum ReadReceiptChoice : int {
    rrNoReceipt = 0,      // "Keine Empfangsbestästigung versenden"
    rrSendNow = 1,        // "Sofort die Empfangsbestätigung versenden"
    rrPutIntoOutbox = 2,  // "Die Empfangsbestätigung in den Postausgang legen"
};

class TfmAnswerAsk : public QDialog
{
    Q_OBJECT
public:
    explicit TfmAnswerAsk(const QString &sender, QWidget *parent = nullptr);

    // The chosen item of "Was möchten Sie tun?" (0 to 2).
    int ItemIndex() const;
    void setItemIndex(int index);

    QLabel *label() const { return m_label; }
    QRadioButton *item(int index) const;

private:
    QLabel *m_label = nullptr;
    QRadioButton *m_items[3] = {nullptr, nullptr, nullptr};
};

// The question's text for a sender, with real line breaks.
QString answerAskText(const QString &sender);

// Asks modally; the chosen item on OK, nothing on cancel.
std::optional<int> askReadReceipt(QWidget *parent, const QString &sender);

} // namespace tarvio
