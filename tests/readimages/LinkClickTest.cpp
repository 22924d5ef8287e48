// What a link clicked in a message does: the decision table, and the loader acting on it
// (composer, browser, refusal) with relative links joined to the folder of the last image.

#include "read/images/ImageLoader.h"

#include "platform/Interaction.h"
#include "profile/UserSettings.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

TEST(LinkDecision, Table)
{
    const QString base = QStringLiteral("http://host/dir/");
    const struct
    {
        const char *address;
        LinkAction action;
        const char *target;
    } cases[] = {
        {"#oben", LinkAction::Anchor, "#oben"},
        {"mailto:a@b.de?subject=Hallo", LinkAction::Compose, "mailto:a@b.de?subject=Hallo"},
        {" MAILTO:a@b.de", LinkAction::Compose, "MAILTO:a@b.de"},
        {"http://example.org/", LinkAction::Browser, "http://example.org/"},
        {"https://example.org/a?b=c", LinkAction::Browser, "https://example.org/a?b=c"},
        {"http://example.org/weiter?an=mailto:x@y.de", LinkAction::Browser, "http://example.org/weiter?an=mailto:x@y.de"},
        {"seite.html", LinkAction::Browser, "http://host/dir/seite.html"},
        {"../oben.html", LinkAction::Browser, "http://host/oben.html"},
        {"/wurzel.html", LinkAction::Browser, "http://host/wurzel.html"},
        {"javascript:alert(1)", LinkAction::Refused, "javascript:alert(1)"},
        {"news:de.comp.lang", LinkAction::Refused, "news:de.comp.lang"},
        {"file:///etc/passwd", LinkAction::Refused, "file:///etc/passwd"},
        {"ftp://example.org/datei", LinkAction::Refused, "ftp://example.org/datei"},
        {"smb://server/freigabe", LinkAction::Refused, "smb://server/freigabe"},
    };
    for (const auto &c : cases) {
        const LinkDecision decision = HtmlHotSpot(QString::fromUtf8(c.address), base);
        // Streaming the address names the failing row, since all rows share one loop.
        EXPECT_EQ(decision.action, c.action) << c.address;
        EXPECT_EQ(decision.address, QString::fromUtf8(c.target)) << c.address;
    }
    // Without a base a relative link names nothing on the web.
    EXPECT_EQ(HtmlHotSpot(QStringLiteral("seite.html"), QString()).action, LinkAction::Refused);
}

// Replaces the loader's three outlets with lambdas that record into lists, so each test reads
// afterwards what linkClicked logged, composed or opened; the dialogs land in ui.shown.
class LinkClickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // WebBugsIgnore is what makes the first test's pixel request a blocked web bug that is
        // handled at once, with no balloon.
        settings.HtmlImage = true;
        settings.WebBugsIgnore = true;
        settings.WebBugsBalloon = false;
        loader.writeLog = [this](const QString &name, const QString &text) { log << name + QLatin1Char(' ') + text; };
        loader.compose = [this](const QString &address) { composed << address; };
        // The URL is recorded before browserStarts is returned, so a failing browser still shows
        // what it was asked to open.
        loader.openUrl = [this](const QUrl &url) {
            opened << url.toString();
            return browserStarts;
        };
    }

    UserSettings settings;
    TImageLoader loader{settings};
    HeadlessInteraction ui;
    // Members are built in order of declaration and destroyed in reverse, so scoped lives only
    // while ui exists.
    ScopedInteraction scoped{ui};
    QStringList composed;
    QStringList opened;
    QStringList log;
    bool browserStarts = true;
};

TEST_F(LinkClickTest, RelativeLinksFollowTheFolderOfTheLastImage)
{
    // A blocked web bug is handled at once and names the folder.
    loader.request(QStringLiteral("http://host/dir/pixel"));
    EXPECT_EQ(loader.LinkBase(), QStringLiteral("http://host/dir/"));
    EXPECT_EQ(loader.linkTarget(QStringLiteral("seite.html")), QStringLiteral("http://host/dir/seite.html"));

    // true means the loader handled the click; the browser started, so no dialog is shown.
    EXPECT_TRUE(loader.linkClicked(QStringLiteral("seite.html")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://host/dir/seite.html")});
    EXPECT_EQ(log, QStringList{QStringLiteral("http http://host/dir/seite.html")});
    EXPECT_TRUE(ui.shown.isEmpty());

    // The base stays for the next message.
    loader.reset();
    // reset() leaves the base in place, so a relative link in the next message still resolves
    // against it.
    EXPECT_EQ(loader.LinkBase(), QStringLiteral("http://host/dir/"));
}

TEST_F(LinkClickTest, EachDecisionIsActedOn)
{
    // An anchor is left to the caller: false is returned and nothing is composed, opened or
    // logged.
    EXPECT_FALSE(loader.linkClicked(QStringLiteral("#oben")));
    EXPECT_TRUE(loader.linkClicked(QStringLiteral("mailto:a@b.de")));
    EXPECT_EQ(composed, QStringList{QStringLiteral("mailto:a@b.de")});

    // A refused link still counts as handled: nothing reaches the browser and a warning names the
    // address.
    EXPECT_TRUE(loader.linkClicked(QStringLiteral("file:///etc/passwd")));
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown.at(0).icon, Interaction::Icon::Warning);
    EXPECT_EQ(ui.shown.at(0).title, QStringLiteral("Warnung"));
    EXPECT_EQ(ui.shown.at(0).text, QStringLiteral("Kann Programm file:///etc/passwd nicht starten."));

    // A browser that does not start is reported the same way.
    browserStarts = false;
    EXPECT_TRUE(loader.linkClicked(QStringLiteral("https://example.org/")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.org/")});
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_EQ(ui.shown.at(1).text, QStringLiteral("Kann Programm https://example.org/ nicht starten."));
    // Only browser starts write a log line; the mailto and the refused file link added none.
    EXPECT_EQ(log, QStringList{QStringLiteral("http https://example.org/")});
}

} // namespace
