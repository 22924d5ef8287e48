#pragma once
// The add-on services that need no window: the greeting message, the check of dangerous
// file names, the context help texts and the packing of attachments into a ZIP file. The
// window services (WidgetAddOnServices) and the headless ones (HeadlessAddOnServices)
// build on it.

#include "addon/AddOnServices.h"

namespace tarvio {

class CoreAddOnServices : public AddOnServices
{
public:
    AddOnResult<QByteArray> GreetingMailPChar() override;
    AddOnResult<bool> VerifyVirusDLLName(const QString &fileName) override;
    // Done with noHelpText() for a number without a text.
    AddOnResult<QString> ContextHelpStr(int context) override;
    // Done when the archive was written; Failed with the reason otherwise (nothing is left
    // at archivePath then).
    AddOnResult<> ZipFiles(const QString &archivePath, const QStringList &files) override;

protected:
    // The steps after a password window, shared by the window and headless services.
    // Done(password) when password opens the encrypted folder file; Failed otherwise
    // (without a text for a wrong password).
    static AddOnResult<QString> verifyFolderPassword(const QString &folderFile, const QString &password);
    // Creates the encrypted folder file; a failure is shown in an error box.
    static AddOnResult<QString> createFolderFile(const QString &folderFile, const QString &password);
};

} // namespace tarvio
