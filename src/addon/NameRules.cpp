/*
 * Cleans typed folder names and checks typed user names. cleanNodeName strips control characters
 * and cuts the name to a byte limit with truncateUtf8. checkNewUserName runs its tests in a fixed
 * order and reports the first that fails, together with the trimmed name. userNameProblemText
 * gives the message for that problem.
 */
#include "addon/NameRules.h"

#include "platform/SafePath.h"
#include "platform/Text8Bit.h"

#include <QCoreApplication>

namespace tarvio {

namespace {

bool isControl(QChar c)
{
    // Only the C0 controls and DEL count here; characters from 0x80 up are kept.
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

bool containsIgnoringCase(const QStringList &names, const QString &name)
{
    for (const QString &existing : names) {
        // The comparison ignores case, so "anna" matches an existing "Anna".
        if (existing.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The settings files cannot hold "[", "]" or "=" in a section or key, and read a line
// that starts with ";" as a comment.
bool isSettingsKey(const QString &name)
{
    return !name.contains(u'[') && !name.contains(u']') && !name.contains(u'=') && !name.startsWith(u';');
}

} // namespace

QString cleanNodeName(const QString &typed)
{
    QString name;
    name.reserve(typed.size());
    for (QChar c : typed) {
        if (!isControl(c))
            name += c;
    }
    // Trimming before the cut keeps leading blanks from using up the byte budget. Trimming again
    // after it drops a blank left at the new end, for example when the cut falls just after a
    // space at byte 49.
    name = name.trimmed();
    return QString::fromUtf8(truncateUtf8(name.toUtf8(), kMaxFolderCaptionBytes)).trimmed();
}

UserNameCheck checkNewUserName(const QString &typed, const QStringList &existingUsers,
                               const QStringList &existingDataFolders)
{
    UserNameCheck check;
    // Every test runs on the trimmed name.
    check.name = typed.trimmed();
    if (check.name.isEmpty())
        check.problem = UserNameProblem::Empty;
    else if (check.name.size() > kMaxUserNameLength)
        check.problem = UserNameProblem::TooLong;
    else if (safePathComponent(check.name) != check.name || !isSettingsKey(check.name))
        check.problem = UserNameProblem::NotAFileName;
    else if (containsIgnoringCase(existingUsers, check.name) || containsIgnoringCase(existingDataFolders, check.name))
        check.problem = UserNameProblem::Exists;
    return check;
}

QString userNameProblemText(UserNameProblem problem)
{
    switch (problem) {
    case UserNameProblem::None:
        return {};
    case UserNameProblem::Empty:
        return QCoreApplication::translate("tarvio::NameRules", "Bitte geben Sie einen Benutzernamen ein.");
    case UserNameProblem::TooLong:
        return QCoreApplication::translate("tarvio::NameRules", "Der Benutzername darf höchstens %1 Zeichen lang sein.")
            .arg(kMaxUserNameLength);
    case UserNameProblem::NotAFileName:
        return QCoreApplication::translate(
            "tarvio::NameRules",
            "Der Benutzername ist zugleich der Name seines Datenordners.\r\n"
            "Er darf keines der Zeichen \\ / : * ? \" < > | [ ] = enthalten, nicht mit einem Punkt "
            "oder Semikolon beginnen und nicht mit einem Punkt enden.");
    case UserNameProblem::Exists:
        return QCoreApplication::translate("tarvio::NameRules",
                                           "Dieser Benutzername ist schon vorhanden.\r\nWählen Sie einen anderen Namen.");
    }
    // Reached only for a value outside the enum.
    return {};
}

} // namespace tarvio
