/*
 * Applies the rule for new folder passwords, creates an encrypted folder file that holds only the
 * header made by passwordHeader, and checks a typed password by reading that many bytes back and
 * passing them to matchPasswordHeader. Creation failures are reported as translated texts through
 * an optional error pointer.
 */
#include "addon/FolderPassword.h"

#include "records/StringCipher.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::FolderPassword", text);
}

// Lets callers pass a null error pointer when they do not need the text.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

// The first failing test decides the problem: a 31-character password with a differing repetition
// reports TooLong, not Mismatch. The length is counted in UTF-16 code units.
NewPasswordProblem checkNewFolderPassword(const QString &password, const QString &repetition)
{
    if (password.isEmpty())
        return NewPasswordProblem::Empty;
    if (password.size() > kMaxFolderPasswordLength)
        return NewPasswordProblem::TooLong;
    if (password != repetition)
        return NewPasswordProblem::Mismatch;
    return NewPasswordProblem::None;
}

QString newPasswordProblemText(NewPasswordProblem problem)
{
    switch (problem) {
    case NewPasswordProblem::None:
        return {};
    case NewPasswordProblem::Empty:
        return tr("Bitte geben Sie ein Passwort ein.");
    case NewPasswordProblem::TooLong:
        return tr("Das Passwort darf höchstens %1 Zeichen lang sein.").arg(kMaxFolderPasswordLength);
    case NewPasswordProblem::Mismatch:
        return tr("Die beiden Passwörter stimmen nicht überein.");
    }
    // Reached only for a value outside the enum.
    return {};
}

bool createEncryptedFolderFile(const QString &folderFile, const QString &password, QString *error)
{
    // The password is passed as its own repetition, so only the empty and length tests can fail
    // here.
    const NewPasswordProblem problem = checkNewFolderPassword(password, password);
    if (problem != NewPasswordProblem::None) {
        setError(error, newPasswordProblemText(problem));
        return false;
    }
    // The suffix is compared without regard to case, so "X.MSC" is accepted.
    if (!folderFile.endsWith(QStringLiteral(".msc"), Qt::CaseInsensitive)) {
        setError(error, tr("%1 ist keine Datei eines verschlüsselten Ordners.").arg(folderFile));
        return false;
    }
    // This early test gives a clear message for an existing file; the NewOnly flag below still
    // refuses a file that appears after it.
    if (QFileInfo::exists(folderFile)) {
        setError(error, tr("Die Datei %1 existiert schon.").arg(folderFile));
        return false;
    }

    QFile file(folderFile);
    // Created here or not at all: a file that appeared meanwhile is not touched.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        setError(error, tr("Die Datei %1 kann nicht angelegt werden: %2").arg(folderFile, file.errorString()));
        return false;
    }
    const QByteArray header = passwordHeader(password);
    // The write must return the full header size and the flush must succeed; the file error is
    // checked again after close, since close can still fail.
    const bool written = file.write(header) == header.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        // Removing the file ensures that no file with a partial header is left behind.
        file.remove();
        setError(error, tr("Die Datei %1 kann nicht geschrieben werden.").arg(folderFile));
        return false;
    }
    return true;
}

FolderPasswordCheck checkFolderPassword(const QString &folderFile, const QString &password)
{
    QFile file(folderFile);
    if (!file.open(QIODevice::ReadOnly))
        return FolderPasswordCheck::Unreadable;
    // Only the header is read. A file shorter than the header counts as Unreadable, not as a wrong
    // password.
    const QByteArray head = file.read(kPasswordHeaderSize);
    if (head.size() < kPasswordHeaderSize)
        return FolderPasswordCheck::Unreadable;
    return matchPasswordHeader(head, password) ? FolderPasswordCheck::Right : FolderPasswordCheck::Wrong;
}

} // namespace tarvio
