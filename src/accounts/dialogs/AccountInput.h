#pragma once
// Input filters of the account fields: what a rule refuses never reaches the field, and the
// refusal beeps.

#include <QValidator>

#include <functional>

class QLineEdit;

namespace tarvio {

class RefusingValidator : public QValidator
{
    Q_OBJECT
public:
    using Rule = std::function<bool(const QString &)>;

    RefusingValidator(Rule accepts, QObject *parent);

    State validate(QString &input, int &pos) const override;

Q_SIGNALS:
    // Emitted (after the beep) for every refused change.
    void refused();

private:
    Rule m_accepts;
};

// The account name field: none of the forbidden characters, at most 20 characters.
void filterAccountNameInput(QLineEdit *edit);
// A port field: digits only, at most five.
void filterPortInput(QLineEdit *edit);

} // namespace tarvio
