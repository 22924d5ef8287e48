/*
 * Builds line-edit validators that judge the whole new text with a rule and refuse it outright, so
 * a refused keystroke or paste never changes the field. Each filter function attaches one
 * validator, parented to the edit it guards.
 */
#include "accounts/dialogs/AccountInput.h"

#include "accounts/Accounts.h"

#include <QApplication>
#include <QLineEdit>

#include <algorithm>

namespace tarvio {

RefusingValidator::RefusingValidator(Rule accepts, QObject *parent)
    : QValidator(parent)
    , m_accepts(std::move(accepts))
{
}

QValidator::State RefusingValidator::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos);
    // Returning Invalid, not Intermediate, makes QLineEdit drop the change. validate is const but
    // has to emit a signal, hence the const_cast.
    if (m_accepts(input))
        return Acceptable;
    QApplication::beep();
    Q_EMIT const_cast<RefusingValidator *>(this)->refused();
    return Invalid;
}

void filterAccountNameInput(QLineEdit *edit)
{
    edit->setValidator(new RefusingValidator(
        [](const QString &text) {
            return text.size() <= kMaxAccountNameLength
                && std::none_of(text.begin(), text.end(), isForbiddenAccountNameCharacter);
        },
        edit));
}

void filterPortInput(QLineEdit *edit)
{
    edit->setValidator(new RefusingValidator(
        [](const QString &text) {
            // "8080" and the empty text pass, so the field can be cleared; "80a" and "123456" are
            // refused.
            return text.size() <= 5 && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        },
        edit));
}

} // namespace tarvio
