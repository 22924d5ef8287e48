/*
 * Holds the process-wide pointer to the installed add-on services and the base-class defaults,
 * where every service answers NotAvailable. With nothing installed, addOnServices() hands out a
 * static NoAddOnServices that provides neither library, so LoadAddOn warns and returns false. A
 * successful LoadAddOn is recorded per library in g_loaded, which isAddOnLoaded reads and
 * UnloadAddOns clears after calling closeDown. A depth counter, raised and lowered by
 * InfoWindowScope, tells whether an information window is open.
 */
#include "addon/AddOnServices.h"

#include "platform/Interaction.h"

#include <QCoreApplication>

namespace tarvio {

namespace {

// Stands in while no services are installed: no library is there.
class NoAddOnServices final : public AddOnServices
{
public:
    // Refuses both libraries, so LoadAddOn shows the missing-file warning when no services are
    // installed.
    bool providesLibrary(int) const override { return false; }
};

NoAddOnServices &noServices()
{
    // Created on first use and kept for the whole process, so the reference handed out never
    // dangles.
    static NoAddOnServices instance;
    return instance;
}

// Not owned; the installer keeps the object alive while it is installed.
AddOnServices *g_services = nullptr;
// Indexed by library number minus one: slot 0 is library 1, slot 1 is library 2.
bool g_loaded[2] = {false, false};
// A counter rather than a flag, so with nested scopes infoWindowShowing stays true until the
// outermost one ends.
int g_infoWindowDepth = 0;

// Guards every index into g_loaded; any other number, such as 0 or 3, is never used as an index.
bool isLibraryNumber(int library)
{
    return library == 1 || library == 2;
}

} // namespace

// Default for subclasses: both libraries count as present, while each service they do not override
// still answers NotAvailable.
bool AddOnServices::providesLibrary(int library) const
{
    return isLibraryNumber(library);
}

// Every base service returns NotAvailable and leaves its in/out flags untouched, so a subclass
// overrides only what it provides.
AddOnResult<> AddOnServices::ShowInfoWindow(const QString &, const QString &, const QString &, const QString &)
{
    return AddOnResult<>::notAvailable();
}

AddOnResult<QString> AddOnServices::ShowNodeNameWindow()
{
    return AddOnResult<QString>::notAvailable();
}

AddOnResult<QString> AddOnServices::ShowPwOrdnerWindow(const QString &, bool &)
{
    return AddOnResult<QString>::notAvailable();
}

AddOnResult<QString> AddOnServices::ShowPwOrdnerNewWindow(const QString &)
{
    return AddOnResult<QString>::notAvailable();
}

AddOnResult<QString> AddOnServices::ShowBenutzerAddWindow(const QStringList &, const QStringList &)
{
    return AddOnResult<QString>::notAvailable();
}

AddOnResult<> AddOnServices::ShowAskStandardClientWindow(bool &, bool &)
{
    return AddOnResult<>::notAvailable();
}

AddOnResult<> AddOnServices::ShowTippWindow(const QString &, bool &)
{
    return AddOnResult<>::notAvailable();
}

AddOnResult<> AddOnServices::ShowHTTPGetVersionWindow(bool, const QString &)
{
    return AddOnResult<>::notAvailable();
}

AddOnResult<bool> AddOnServices::ShowImportOExpressWindow(const QStringList &)
{
    return AddOnResult<bool>::notAvailable();
}

AddOnResult<bool> AddOnServices::ShowImportMozillaWindow(const QStringList &)
{
    return AddOnResult<bool>::notAvailable();
}

AddOnResult<bool> AddOnServices::ShowImportMBXWindow(const QString &, const QStringList &)
{
    return AddOnResult<bool>::notAvailable();
}

AddOnResult<> AddOnServices::ShowExportMailWindow(const QString &, const QList<TMBOXLocalFile> &)
{
    return AddOnResult<>::notAvailable();
}

AddOnResult<QString> AddOnServices::ShowAddrSearchWindow(const QString &, const QString &)
{
    return AddOnResult<QString>::notAvailable();
}

AddOnResult<QString> AddOnServices::ShowAddrCopyMoveWindow(const QStringList &)
{
    return AddOnResult<QString>::notAvailable();
}

AddOnResult<QString> AddOnServices::ShowHyperLinkWindow(const QString &)
{
    return AddOnResult<QString>::notAvailable();
}

AddOnResult<bool> AddOnServices::ShowListJunkWindow(const QString &, const QString &)
{
    return AddOnResult<bool>::notAvailable();
}

AddOnResult<bool> AddOnServices::ShowListWhiteWindow(const QString &, const QString &)
{
    return AddOnResult<bool>::notAvailable();
}

AddOnResult<int> AddOnServices::ShowSpellSelectWindow()
{
    return AddOnResult<int>::notAvailable();
}

AddOnResult<bool> AddOnServices::MSOfficeExistsDLL()
{
    return AddOnResult<bool>::notAvailable();
}

AddOnResult<bool> AddOnServices::ISpellExistsDLL()
{
    return AddOnResult<bool>::notAvailable();
}

AddOnResult<bool> AddOnServices::ShowBackUpInfoWindow(const QString &, const QString &, bool &)
{
    return AddOnResult<bool>::notAvailable();
}

AddOnResult<> AddOnServices::ShowCodeTableNotFound(bool &)
{
    return AddOnResult<>::notAvailable();
}

AddOnResult<bool> AddOnServices::ShowImportCSVWindow(const QString &)
{
    return AddOnResult<bool>::notAvailable();
}

AddOnResult<> AddOnServices::ZipFiles(const QString &, const QStringList &)
{
    return AddOnResult<>::notAvailable();
}

AddOnResult<> AddOnServices::PrintMail(const PrintMailJob &)
{
    return AddOnResult<>::notAvailable();
}

AddOnResult<> AddOnServices::PrintNotiz(const PrintNoteJob &)
{
    return AddOnResult<>::notAvailable();
}

AddOnResult<QByteArray> AddOnServices::GreetingMailPChar()
{
    return AddOnResult<QByteArray>::notAvailable();
}

AddOnResult<bool> AddOnServices::VerifyVirusDLLName(const QString &)
{
    return AddOnResult<bool>::notAvailable();
}

AddOnResult<bool> AddOnServices::VerifyVirusAndStartDLL(bool, const QString &, const QString &)
{
    return AddOnResult<bool>::notAvailable();
}

AddOnResult<QString> AddOnServices::ContextHelpStr(int)
{
    return AddOnResult<QString>::notAvailable();
}

AddOnResult<QString> AddOnServices::EncryptMailDLL(const QString &, const QString &, const QString &, const QString &)
{
    return AddOnResult<QString>::notAvailable();
}

AddOnResult<QString> AddOnServices::DecryptMailDLL(const QString &, const QString &, const QString &, const QString &)
{
    return AddOnResult<QString>::notAvailable();
}

AddOnResult<> AddOnServices::File_DirOperations_Detail(DirOperation, const QString &, const QString &)
{
    return AddOnResult<>::notAvailable();
}

AddOnResult<> AddOnServices::InfoInternetStatusDLL()
{
    return AddOnResult<>::notAvailable();
}

AddOnServices &addOnServices()
{
    // Falls back to the shared empty services, so callers always get a usable object.
    return g_services ? *g_services : noServices();
}

void setAddOnServices(AddOnServices *services)
{
    // Passing nullptr makes addOnServices() return the empty services again.
    g_services = services;
}

// Saves the current pointer and restores it on destruction, so nested scopes unwind back to the
// services that were installed before.
ScopedAddOnServices::ScopedAddOnServices(AddOnServices &services)
    : m_previous(g_services)
{
    g_services = &services;
}

ScopedAddOnServices::~ScopedAddOnServices()
{
    g_services = m_previous;
}

QString addOnLibraryFileName(int library)
{
    // For example, 2 gives "tarvio2.dll"; used in the warning text.
    return QStringLiteral("tarvio%1.dll").arg(library);
}

bool LoadAddOn(int library)
{
    // The range check runs first, so library 3 never reaches the array and instead gets the
    // warning naming "tarvio3.dll".
    if (isLibraryNumber(library) && addOnServices().providesLibrary(library)) {
        // Loading again only sets the same flag again.
        g_loaded[library - 1] = true;
        return true;
    }
    // Goes through interaction() instead of a message box of its own, so whichever interaction
    // object is installed receives the warning.
    interaction().message(Interaction::Icon::Warning,
                          QCoreApplication::translate("tarvio::AddOn", "Warnung"),
                          QCoreApplication::translate("tarvio::AddOn", "DLL-Datei %1 fehlt")
                              .arg(addOnLibraryFileName(library)));
    return false;
}

bool isAddOnLoaded(int library)
{
    return isLibraryNumber(library) && g_loaded[library - 1];
}

void UnloadAddOns()
{
    // Nothing loaded means closeDown is skipped; since the flags are cleared below, a second call
    // also does nothing.
    if (!g_loaded[0] && !g_loaded[1])
        return;
    // Called on the services installed now, which need not be the ones in place at LoadAddOn.
    addOnServices().closeDown();
    g_loaded[0] = false;
    g_loaded[1] = false;
}

bool infoWindowShowing()
{
    return g_infoWindowDepth > 0;
}

InfoWindowScope::InfoWindowScope()
{
    ++g_infoWindowDepth;
}

InfoWindowScope::~InfoWindowScope()
{
    --g_infoWindowDepth;
}

QString noHelpText()
{
    // Translated in the same context as the strings of LoadAddOn.
    return QCoreApplication::translate("tarvio::AddOn", "keine Hilfe");
}

} // namespace tarvio
