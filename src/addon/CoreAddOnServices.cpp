/*
 * Implements the add-on services that need no window by wrapping the plain functions of the other
 * add-on modules in AddOnResult values: done with the result, or failed with a message. The two
 * protected helpers turn the outcome of a folder-password check or a folder-file creation into the
 * result a password window returns.
 */
#include "addon/CoreAddOnServices.h"

#include "addon/ContextHelp.h"
#include "addon/DangerousFiles.h"
#include "addon/FolderPassword.h"
#include "addon/GreetingMail.h"
#include "addon/ZipFiles.h"
#include "platform/Interaction.h"

#include <QCoreApplication>

namespace tarvio {

AddOnResult<QByteArray> CoreAddOnServices::GreetingMailPChar()
{
    return AddOnResult<QByteArray>::done(greetingMail(QDateTime::currentDateTime()));
}

AddOnResult<bool> CoreAddOnServices::VerifyVirusDLLName(const QString &fileName)
{
    return AddOnResult<bool>::done(isPotentiallyDangerousFileName(fileName));
}

AddOnResult<QString> CoreAddOnServices::ContextHelpStr(int context)
{
    // A number without a text still ends as done, with noHelpText() in place of the help text.
    return AddOnResult<QString>::done(contextHelpText(context).value_or(noHelpText()));
}

AddOnResult<> CoreAddOnServices::ZipFiles(const QString &archivePath, const QStringList &files)
{
    const QString error = zipFiles(archivePath, files);
    // zipFiles signals success with an empty error text.
    return error.isEmpty() ? AddOnResult<>::done() : AddOnResult<>::failed(error);
}

AddOnResult<QString> CoreAddOnServices::verifyFolderPassword(const QString &folderFile, const QString &password)
{
    switch (checkFolderPassword(folderFile, password)) {
    case FolderPasswordCheck::Right:
        return AddOnResult<QString>::done(password);
    case FolderPasswordCheck::Wrong:
        // A wrong password fails without a text, so no message is shown for it; only an unreadable
        // file fails with one.
        return AddOnResult<QString>::failed();
    case FolderPasswordCheck::Unreadable:
        break;
    }
    // Reached for Unreadable and for any value outside the enum.
    return AddOnResult<QString>::failed(
        QCoreApplication::translate("tarvio::AddOn", "Die Datei %1 kann nicht gelesen werden.").arg(folderFile));
}

AddOnResult<QString> CoreAddOnServices::createFolderFile(const QString &folderFile, const QString &password)
{
    QString error;
    if (!createEncryptedFolderFile(folderFile, password, &error)) {
        // The error is shown here and is also returned in the failed result.
        ShowErrorBox(error);
        return AddOnResult<QString>::failed(error);
    }
    return AddOnResult<QString>::done(password);
}

} // namespace tarvio
