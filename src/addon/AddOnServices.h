#pragma once
// The add-on services: the dialogs and helpers that the program reaches through the
// add-on libraries 1 and 2. They are part of the program; one object implementing
// AddOnServices is installed per process. The program installs the window implementation
// (WidgetAddOnServices, addon/dialogs) at start; tests and tarvio-cli install a headless
// one (HeadlessAddOnServices) or a fake of their own.
//
// Calling order, as for a library: LoadAddOn(n) first (it warns when the services of
// library n are missing), then the service. Every service the installed object does not
// provide answers NotAvailable; callers treat that like a missing export (the feature
// does nothing). All services run on the GUI thread.
//
// The "XP Style" byte of the library calls and the calling window handle are gone: the
// windows take the application's style and the active window as their owner.

#include "addon/AddOnResult.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarvio {

// One message handed to the export window: subject, stored source lines, date.
struct TMBOXLocalFile
{
    QString subject;
    QStringList lines;
    QDateTime date;
};

// A print job of PrintMail: the font (QFont::toString()), the header texts in the order of
// the caller (for a message: sender, date, To, Cc, subject), the version line and the text
// (plain lines joined with line breaks, or an HTML source).
struct PrintMailJob
{
    QString font;
    QStringList headerTexts;
    QString versionText;
    QString text;
};

// A print job of PrintNotiz.
struct PrintNoteJob
{
    QString font;
    QString createdText;
    QString changedText;
    QString subject;
    QString versionText;
    QStringList lines;
};

enum class DirOperation { Delete, Move };

class AddOnServices
{
public:
    virtual ~AddOnServices() = default;

    // True when the services of library 1 or 2 are there.
    virtual bool providesLibrary(int library) const;
    // Called once by UnloadAddOns at close-down.
    virtual void closeDown() {}

    // --- Library 1 ---------------------------------------------------------------------

    // Modal information window: caption, text and two further lines.
    virtual AddOnResult<> ShowInfoWindow(const QString &caption, const QString &text, const QString &note1,
                                         const QString &note2);
    // Asks for the name of a new folder. Done: a non-empty name (see cleanNodeName).
    virtual AddOnResult<QString> ShowNodeNameWindow();
    // Asks for the password of the encrypted folder file folderFile and checks it against
    // the file's password header. askEveryTime is the "ask every time" flag; the window
    // may change it. Done: the right password. Cancelled: the user cancelled. Failed: the
    // password is wrong or the file cannot be read.
    virtual AddOnResult<QString> ShowPwOrdnerWindow(const QString &folderFile, bool &askEveryTime);
    // Asks for a new folder password twice and creates folderFile (".msc") with the
    // password header. Done: the new password. Failed: the file could not be created.
    virtual AddOnResult<QString> ShowPwOrdnerNewWindow(const QString &folderFile);
    // Asks for the name of a new user that is none of existingUsers and whose data folder
    // is none of existingDataFolders (see checkNewUserName). Done: the new name.
    virtual AddOnResult<QString> ShowBenutzerAddWindow(const QStringList &existingUsers,
                                                       const QStringList &existingDataFolders);
    // May change both flags; registers the program as the default mail program.
    virtual AddOnResult<> ShowAskStandardClientWindow(bool &noClientQuestion, bool &defaultClient);
    // Tip of the day; may clear showTips.
    virtual AddOnResult<> ShowTippWindow(const QString &userName, bool &showTips);
    // Online version check; askedByUser is false for the automatic check at start.
    virtual AddOnResult<> ShowHTTPGetVersionWindow(bool askedByUser, const QString &programVersion);
    // Imports; Done(true) when messages were left for the import of text files.
    virtual AddOnResult<bool> ShowImportOExpressWindow(const QStringList &accountNames);
    virtual AddOnResult<bool> ShowImportMozillaWindow(const QStringList &accountNames);
    // kind: "Eudora", "Opera" or "MBOX".
    virtual AddOnResult<bool> ShowImportMBXWindow(const QString &kind, const QStringList &accountNames);
    virtual AddOnResult<> ShowExportMailWindow(const QString &folderName, const QList<TMBOXLocalFile> &mails);
    // The chosen address text; Done with an empty text when nothing was chosen.
    virtual AddOnResult<QString> ShowAddrSearchWindow(const QString &addressBookPath, const QString &searchText);
    // Done: the chosen or typed target group.
    virtual AddOnResult<QString> ShowAddrCopyMoveWindow(const QStringList &groups);
    // The link text to insert, or empty.
    virtual AddOnResult<QString> ShowHyperLinkWindow(const QString &selectedText);
    // Done(true) when the list was changed. title: "Junkliste" / "Whiteliste".
    virtual AddOnResult<bool> ShowListJunkWindow(const QString &listFile, const QString &title);
    virtual AddOnResult<bool> ShowListWhiteWindow(const QString &listFile, const QString &title);
    // The chosen dictionary type; below 0 = none.
    virtual AddOnResult<int> ShowSpellSelectWindow();
    virtual AddOnResult<bool> MSOfficeExistsDLL();
    virtual AddOnResult<bool> ISpellExistsDLL();
    // Done(true) = go ahead with the backup; skipThisTime may be set by the window.
    virtual AddOnResult<bool> ShowBackUpInfoWindow(const QString &message, const QString &text, bool &skipThisTime);
    // codeErrorInfo becomes the "CodeError Info" setting.
    virtual AddOnResult<> ShowCodeTableNotFound(bool &codeErrorInfo);
    // Done(true) = the address book must be reloaded.
    virtual AddOnResult<bool> ShowImportCSVWindow(const QString &addressBookPath);
    // Packs files into the archive archivePath.
    virtual AddOnResult<> ZipFiles(const QString &archivePath, const QStringList &files);
    virtual AddOnResult<> PrintMail(const PrintMailJob &job);
    virtual AddOnResult<> PrintNotiz(const PrintNoteJob &job);

    // --- Library 2 ---------------------------------------------------------------------

    // The greeting message for a new user: a complete message, lines separated by CR LF.
    virtual AddOnResult<QByteArray> GreetingMailPChar();
    // Done(true) when a file of this name is potentially dangerous to open.
    virtual AddOnResult<bool> VerifyVirusDLLName(const QString &fileName);
    // Opens the stored attachment file storedFile shown as shownFile; allowDangerous is
    // "Ignore Not Open Atttach". Done(true) when it was opened.
    virtual AddOnResult<bool> VerifyVirusAndStartDLL(bool allowDangerous, const QString &storedFile,
                                                     const QString &shownFile);
    // The help text of a context number.
    virtual AddOnResult<QString> ContextHelpStr(int context);
    // The own message encipherment between the begin and end lines. The length query and
    // the copy into a buffer of the library interface (LenEncryptMailDLL / LenDecryptMailDLL
    // and CopyCryptMailDLL) are one call each here.
    virtual AddOnResult<QString> EncryptMailDLL(const QString &text, const QString &beginLine,
                                                const QString &endLine, const QString &password);
    virtual AddOnResult<QString> DecryptMailDLL(const QString &text, const QString &beginLine,
                                                const QString &endLine, const QString &password);
    // Deletes source, or moves it to target (a user's data folder).
    virtual AddOnResult<> File_DirOperations_Detail(DirOperation operation, const QString &source,
                                                    const QString &target);
    // Shows the connection status.
    virtual AddOnResult<> InfoInternetStatusDLL();
};

// The installed services; services that provide nothing when none are installed.
AddOnServices &addOnServices();
// Installs services (not owned); nullptr removes them.
void setAddOnServices(AddOnServices *services);

// Installs services for a scope and restores the previous ones.
class ScopedAddOnServices
{
public:
    explicit ScopedAddOnServices(AddOnServices &services);
    ~ScopedAddOnServices();
    ScopedAddOnServices(const ScopedAddOnServices &) = delete;
    ScopedAddOnServices &operator=(const ScopedAddOnServices &) = delete;

private:
    AddOnServices *m_previous;
};

// The file name the user knows the library by: "tarvio1.dll", "tarvio2.dll".
QString addOnLibraryFileName(int library);

// True when the services of library 1 or 2 are available. Otherwise shows the warning
// "DLL-Datei %s fehlt" (title "Warnung") through interaction() and returns false.
bool LoadAddOn(int library);
// True between a successful LoadAddOn(library) and UnloadAddOns.
bool isAddOnLoaded(int library);
// Close-down: lets the services finish (closeDown) and forgets the loaded libraries.
void UnloadAddOns();

// While the information window runs, the main window refuses to close.
bool infoWindowShowing();
class InfoWindowScope
{
public:
    InfoWindowScope();
    ~InfoWindowScope();
    InfoWindowScope(const InfoWindowScope &) = delete;
    InfoWindowScope &operator=(const InfoWindowScope &) = delete;
};

// The help text shown when no text is known.
QString noHelpText();

} // namespace tarvio
