// The registry of the add-on services: LoadAddOn's contract, the explicit "not available"
// answers, close-down, and the headless services used by tests and tarvio-cli.
#include "AddOnTestSupport.h"

#include "addon/AddOnServices.h"
#include "addon/CoreAddOnServices.h"
#include "addon/FolderPassword.h"
#include "addon/HeadlessAddOnServices.h"
#include "platform/Interaction.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace tarvio;

namespace {

class AddOnRegistry : public ::testing::Test
{
protected:
    // Clears any services a previous test left installed, so each test starts from "nothing
    // installed".
    void SetUp() override { setAddOnServices(nullptr); }
    void TearDown() override
    {
        // Loaded libraries are forgotten first, then the services are cleared, so one test's loads
        // never carry over into the next.
        UnloadAddOns();
        setAddOnServices(nullptr);
    }

    HeadlessInteraction shown;
    ScopedInteraction scopedInteraction{shown};
};

// Counts the calls to closeDown and otherwise behaves like the core services.
class CountingServices : public CoreAddOnServices
{
public:
    void closeDown() override { ++closeDowns; }
    int closeDowns = 0;
};

} // namespace

TEST_F(AddOnRegistry, LoadAddOnWarnsWhenNoServicesAreInstalled)
{
    struct Case
    {
        // Library numbers 1 and 2 are the only ones valid here, and each has its own warning text.
        int library;
        QString message;
    } cases[] = {
        {1, QStringLiteral("DLL-Datei tarvio1.dll fehlt")},
        {2, QStringLiteral("DLL-Datei tarvio2.dll fehlt")},
    };
    for (const Case &c : cases) {
        // Clearing per row makes the size check count only this row's warning.
        shown.shown.clear();
        EXPECT_FALSE(LoadAddOn(c.library));
        EXPECT_FALSE(isAddOnLoaded(c.library));
        ASSERT_EQ(shown.shown.size(), 1);
        EXPECT_EQ(shown.shown[0].icon, Interaction::Icon::Warning);
        EXPECT_EQ(shown.shown[0].title, QStringLiteral("Warnung"));
        EXPECT_EQ(shown.shown[0].text, c.message);
    }
    // Every failed load warns again.
    EXPECT_FALSE(LoadAddOn(1));
    // The last row left one warning. The repeated failed load adds a second, giving 2, so failures
    // are never silenced after the first.
    EXPECT_EQ(shown.shown.size(), 2);
}

TEST_F(AddOnRegistry, LoadAddOnSucceedsSilentlyPerProvidedLibrary)
{
    HeadlessAddOnServices services;
    // This object provides only library 2, so loading 1 still fails with the same warning as when
    // nothing is installed.
    services.libraries = {2};
    ScopedAddOnServices installed(services);

    EXPECT_TRUE(LoadAddOn(2));
    // A successful load shows no box at all.
    EXPECT_TRUE(shown.shown.isEmpty());
    EXPECT_TRUE(isAddOnLoaded(2));

    EXPECT_FALSE(LoadAddOn(1));
    ASSERT_EQ(shown.shown.size(), 1);
    EXPECT_EQ(shown.shown[0].text, QStringLiteral("DLL-Datei tarvio1.dll fehlt"));
    EXPECT_FALSE(isAddOnLoaded(1));

    // Only 1 and 2 are libraries.
    EXPECT_FALSE(LoadAddOn(3));
    // Only the result is checked for 3 and 0, not whether they warn.
    EXPECT_FALSE(LoadAddOn(0));
}

TEST_F(AddOnRegistry, ScopedServicesRestoreThePreviousOnes)
{
    CoreAddOnServices outer;
    HeadlessAddOnServices inner;
    // Installing services is scoped: each ScopedAddOnServices puts back, when destroyed, whatever
    // was installed before it.
    ScopedAddOnServices first(outer);
    {
        ScopedAddOnServices second(inner);
        // addOnServices returns the innermost installed object.
        EXPECT_EQ(&addOnServices(), &inner);
    }
    EXPECT_EQ(&addOnServices(), &outer);
}

TEST_F(AddOnRegistry, UnloadClosesTheServicesDownOnceAndForgetsTheLibraries)
{
    CountingServices services;
    ScopedAddOnServices installed(services);

    // Nothing has been loaded yet, so closeDown must not run.
    UnloadAddOns(); // nothing loaded yet: nothing to close
    EXPECT_EQ(services.closeDowns, 0);

    ASSERT_TRUE(LoadAddOn(1));
    ASSERT_TRUE(LoadAddOn(2));
    // Two libraries loaded still give a single closeDown, because close-down applies to the
    // services as a whole, not to each library.
    UnloadAddOns();
    EXPECT_EQ(services.closeDowns, 1);
    EXPECT_FALSE(isAddOnLoaded(1));
    EXPECT_FALSE(isAddOnLoaded(2));
    // A second unload finds nothing loaded and leaves the count at 1.
    UnloadAddOns();
    EXPECT_EQ(services.closeDowns, 1);
}

// Every service that is declared but not provided says so and leaves its in/out
// arguments alone: a caller can never mistake it for an answer.
TEST_F(AddOnRegistry, ServicesNotProvidedAnswerNotAvailable)
{
    CoreAddOnServices services;
    // The flags start at opposite values, so if a service wrote either one to the other value, the
    // checks at the end would catch it.
    bool flagA = true;
    bool flagB = false;
    // Each entry pairs a name with one call, so a failure names the service that broke the rule.
    const QList<std::pair<const char *, std::function<AddOnStatus(AddOnServices &)>>> calls = {
        {"ShowInfoWindow", [](AddOnServices &s) { return s.ShowInfoWindow("a", "b", "c", "d").status(); }},
        {"ShowNodeNameWindow", [](AddOnServices &s) { return s.ShowNodeNameWindow().status(); }},
        {"ShowPwOrdnerWindow", [&](AddOnServices &s) { return s.ShowPwOrdnerWindow("x.msc", flagA).status(); }},
        {"ShowPwOrdnerNewWindow", [](AddOnServices &s) { return s.ShowPwOrdnerNewWindow("x.msc").status(); }},
        {"ShowBenutzerAddWindow", [](AddOnServices &s) { return s.ShowBenutzerAddWindow({}, {}).status(); }},
        {"ShowAskStandardClientWindow",
         [&](AddOnServices &s) { return s.ShowAskStandardClientWindow(flagA, flagB).status(); }},
        {"ShowTippWindow", [&](AddOnServices &s) { return s.ShowTippWindow("u", flagA).status(); }},
        {"ShowHTTPGetVersionWindow", [](AddOnServices &s) { return s.ShowHTTPGetVersionWindow(true, "1").status(); }},
        {"ShowImportOExpressWindow", [](AddOnServices &s) { return s.ShowImportOExpressWindow({"k"}).status(); }},
        {"ShowImportMozillaWindow", [](AddOnServices &s) { return s.ShowImportMozillaWindow({"k"}).status(); }},
        {"ShowImportMBXWindow", [](AddOnServices &s) { return s.ShowImportMBXWindow("MBOX", {"k"}).status(); }},
        {"ShowExportMailWindow", [](AddOnServices &s) { return s.ShowExportMailWindow("f", {}).status(); }},
        {"ShowAddrSearchWindow", [](AddOnServices &s) { return s.ShowAddrSearchWindow("p", "t").status(); }},
        {"ShowAddrCopyMoveWindow", [](AddOnServices &s) { return s.ShowAddrCopyMoveWindow({"g"}).status(); }},
        {"ShowHyperLinkWindow", [](AddOnServices &s) { return s.ShowHyperLinkWindow("t").status(); }},
        {"ShowListJunkWindow", [](AddOnServices &s) { return s.ShowListJunkWindow("p", "Junkliste").status(); }},
        {"ShowListWhiteWindow", [](AddOnServices &s) { return s.ShowListWhiteWindow("p", "Whiteliste").status(); }},
        {"ShowSpellSelectWindow", [](AddOnServices &s) { return s.ShowSpellSelectWindow().status(); }},
        {"MSOfficeExistsDLL", [](AddOnServices &s) { return s.MSOfficeExistsDLL().status(); }},
        {"ISpellExistsDLL", [](AddOnServices &s) { return s.ISpellExistsDLL().status(); }},
        {"ShowBackUpInfoWindow", [&](AddOnServices &s) { return s.ShowBackUpInfoWindow("m", "t", flagB).status(); }},
        {"ShowCodeTableNotFound", [&](AddOnServices &s) { return s.ShowCodeTableNotFound(flagA).status(); }},
        {"ShowImportCSVWindow", [](AddOnServices &s) { return s.ShowImportCSVWindow("p").status(); }},
        {"PrintMail", [](AddOnServices &s) { return s.PrintMail({}).status(); }},
        {"PrintNotiz", [](AddOnServices &s) { return s.PrintNotiz({}).status(); }},
        {"VerifyVirusAndStartDLL", [](AddOnServices &s) { return s.VerifyVirusAndStartDLL(false, "a", "b").status(); }},
        {"EncryptMailDLL", [](AddOnServices &s) { return s.EncryptMailDLL("t", "b", "e", "p").status(); }},
        {"DecryptMailDLL", [](AddOnServices &s) { return s.DecryptMailDLL("t", "b", "e", "p").status(); }},
        {"File_DirOperations_Detail",
         [](AddOnServices &s) { return s.File_DirOperations_Detail(DirOperation::Delete, "a", "").status(); }},
        {"InfoInternetStatusDLL", [](AddOnServices &s) { return s.InfoInternetStatusDLL().status(); }},
    };
    // Every listed service on plain core services must answer NotAvailable, not Failed or
    // Cancelled.
    for (const auto &[name, call] : calls)
        EXPECT_EQ(call(services), AddOnStatus::NotAvailable) << name;
    EXPECT_TRUE(flagA);
    EXPECT_FALSE(flagB);
    // A missing service answers silently, without any box.
    EXPECT_TRUE(shown.shown.isEmpty());

    // With no services installed even the services without windows are missing.
    const AddOnResult<bool> verdict = addOnServices().VerifyVirusDLLName(QStringLiteral("x.exe"));
    // Unavailable is also not ok, and valueOr gives back the caller's fallback.
    EXPECT_FALSE(verdict.isAvailable());
    EXPECT_FALSE(verdict.ok());
    EXPECT_FALSE(verdict.valueOr(false));
    // When help is unavailable, valueOr(noHelpText()) produces "keine Hilfe", the same text a real
    // unknown number gives.
    EXPECT_EQ(addOnServices().ContextHelpStr(101).valueOr(noHelpText()), QStringLiteral("keine Hilfe"));
}

TEST_F(AddOnRegistry, HeadlessServicesAnswerFromQueuesThroughTheSameRules)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HeadlessAddOnServices services;
    ScopedAddOnServices installed(services);
    // Calls go through the registry, the same route the program takes.
    AddOnServices &addOns = addOnServices();

    // Each call takes the next queued answer. nullopt stands for a cancelled window.
    services.nodeNames = {QStringLiteral("  Projekte\t"), QStringLiteral("   "), std::nullopt};
    // Both the blanks and the tab are trimmed, giving "Projekte".
    EXPECT_EQ(addOns.ShowNodeNameWindow().value(), QStringLiteral("Projekte"));
    EXPECT_TRUE(addOns.ShowNodeNameWindow().isCancelled()); // only blanks
    EXPECT_TRUE(addOns.ShowNodeNameWindow().isCancelled()); // cancelled
    // An exhausted queue counts as cancelled, not as an error.
    EXPECT_TRUE(addOns.ShowNodeNameWindow().isCancelled()); // queue empty

    services.newUserNames = {QStringLiteral("hauptbenutzer"), QStringLiteral(" Anna ")};
    const QStringList users{QStringLiteral("Hauptbenutzer")};
    const QStringList folders{QStringLiteral("Mails")};
    const AddOnResult<QString> taken = addOns.ShowBenutzerAddWindow(users, folders);
    // The name is matched against the existing users regardless of letter case, so "hauptbenutzer"
    // is taken. Unlike a wrong password, this Failed result carries error text.
    EXPECT_EQ(taken.status(), AddOnStatus::Failed);
    EXPECT_FALSE(taken.error().isEmpty());
    EXPECT_EQ(addOns.ShowBenutzerAddWindow(users, folders).value(), QStringLiteral("Anna"));

    // A new folder password creates the file; the same file again is refused with an error box.
    const QString file = dir.filePath(QStringLiteral("Projekte.msc"));
    services.newFolderPasswords = {QStringLiteral("geheim"), QStringLiteral("anders")};
    // The first creation succeeds without any box.
    EXPECT_EQ(addOns.ShowPwOrdnerNewWindow(file).value(), QStringLiteral("geheim"));
    EXPECT_TRUE(shown.shown.isEmpty());
    // The second entry targets the same path, so creation is refused. One box titled "Fehler"
    // names the path.
    EXPECT_EQ(addOns.ShowPwOrdnerNewWindow(file).status(), AddOnStatus::Failed);
    ASSERT_EQ(shown.shown.size(), 1);
    EXPECT_EQ(shown.shown[0].title, QStringLiteral("Fehler"));
    EXPECT_TRUE(shown.shown[0].text.contains(file));
    EXPECT_EQ(checkFolderPassword(file, QStringLiteral("geheim")), FolderPasswordCheck::Right);

    // The typed password is checked against the file.
    bool askEveryTime = true;
    // This answer is written into the caller's flag on each ShowPwOrdnerWindow call that is
    // answered.
    services.askEveryTimeAnswer = false;
    services.folderPasswords = {QStringLiteral("falsch"), QStringLiteral("geheim")};
    const AddOnResult<QString> wrong = addOns.ShowPwOrdnerWindow(file, askEveryTime);
    EXPECT_EQ(wrong.status(), AddOnStatus::Failed);
    // A wrong password gives Failed with an empty error and no box, the same rule the window
    // follows.
    EXPECT_TRUE(wrong.error().isEmpty());
    EXPECT_EQ(addOns.ShowPwOrdnerWindow(file, askEveryTime).value(), QStringLiteral("geheim"));
    EXPECT_FALSE(askEveryTime);
    // Both queued passwords are used up, so the third call is cancelled.
    EXPECT_TRUE(addOns.ShowPwOrdnerWindow(file, askEveryTime).isCancelled());
}
