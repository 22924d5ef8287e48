// The program's icons: every meaning gives a visible picture from the theme or from our own
// SVG set, the theme is asked for exact names only, and the theme set-up at start.
#include "icons/AppIcon.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// The breeze test skips unless index.theme exists in this directory.
const QString kBreezeDir = QStringLiteral("/usr/share/icons/breeze");
// A theme name that no search path holds, so every lookup through it finds nothing.
const QString kNoSuchTheme = QStringLiteral("tarvio-test-no-such-theme");

// Failure messages name an icon by its enum number and the resource path of its bundled picture.
std::string describe(AppIcon which)
{
    return QStringLiteral("icon #%1 (%2)")
        .arg(static_cast<int>(which))
        .arg(appIconResource(which))
        .toStdString();
}

// Pixels a viewer would notice. A failed SVG render gives none; the thinnest theme pictures
// (a one-pixel chevron) still give half a row's worth of their square.
int opaquePixels(const QPixmap &pixmap)
{
    // Converting to ARGB32 lets qAlpha read the alpha the same way whatever format the pixmap came
    // in.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only pixels at least half opaque count, so faint antialiased edges do not make a
            // nearly blank picture pass.
            if (qAlpha(image.pixel(x, y)) >= 128)
                ++count;
        }
    }
    return count;
}

void expectVisible(const QIcon &icon, const std::string &what)
{
    ASSERT_FALSE(icon.isNull()) << what;
    // The threshold is size / 2, so a 16 px picture needs 8 opaque pixels and a 24 px picture
    // needs 12.
    for (int size : {16, 24}) {
        const QPixmap pixmap = icon.pixmap(size);
        ASSERT_FALSE(pixmap.isNull()) << what << " at " << size;
        EXPECT_GE(opaquePixels(pixmap), size / 2) << what << " at " << size << " px is (nearly) blank";
    }
}

// Both sides of a picture comparison are rendered at 24 px in one format, so EXPECT_EQ on the
// QImages compares pixels.
QImage image24(const QIcon &icon)
{
    return icon.pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The icon theme settings are process-wide; every test puts back what it found.
class IconTheme : public ::testing::Test
{
protected:
    // Saves the three process-wide settings before each test; TearDown puts them back even after a
    // failed assertion.
    void SetUp() override
    {
        savedTheme = QIcon::themeName();
        savedFallback = QIcon::fallbackThemeName();
        savedPaths = QIcon::themeSearchPaths();
    }
    void TearDown() override
    {
        // The theme name is set back last, after the fallback and the paths it is looked up in.
        QIcon::setFallbackThemeName(savedFallback);
        QIcon::setThemeSearchPaths(savedPaths);
        QIcon::setThemeName(savedTheme);
    }

    // A theme that cannot be found, with a fallback that cannot be found either.
    static void useNoTheme()
    {
        // Setting an unfindable fallback as well keeps a lookup from reaching an installed theme
        // through the fallback.
        QIcon::setFallbackThemeName(kNoSuchTheme + QStringLiteral("-fallback"));
        QIcon::setThemeName(kNoSuchTheme);
    }

    QString savedTheme;
    QString savedFallback;
    QStringList savedPaths;
};

TEST(BundledIcons, EverySvgInTheResourcesRenders)
{
    const QDir dir(QStringLiteral(":/tarvio/icons"));
    const QStringList files = dir.entryList({QStringLiteral("*.svg")}, QDir::Files);
    // The resource directory must hold at least one SVG per icon; fewer means the icon resources
    // were not built in.
    ASSERT_GE(files.size(), allAppIcons().size()) << "the SVG set is not compiled in";
    for (const QString &file : files)
        expectVisible(QIcon(dir.filePath(file)), file.toStdString());
}

TEST(BundledIcons, EveryIconHasAPictureOfItsOwn)
{
    // Resource paths handed out so far; a second icon with the same path fails the check.
    QSet<QString> seen;
    for (AppIcon which : allAppIcons()) {
        const QString resource = appIconResource(which);
        EXPECT_TRUE(QFile::exists(resource)) << describe(which);
        EXPECT_FALSE(seen.contains(resource)) << describe(which) << " shares its picture";
        seen.insert(resource);
    }
}

TEST(BundledIcons, RowMarksTrayAndWindowIconNeverComeFromTheTheme)
{
    // An empty theme name means appIcon never asks the theme for these icons, as the breeze test
    // checks through icon.name().
    for (AppIcon which : {AppIcon::MessageUnread, AppIcon::MessageRead, AppIcon::MessageAnswered,
                          AppIcon::MessageForwarded, AppIcon::MessageNoSender, AppIcon::MessageAttachment,
                          AppIcon::MessageFlagged, AppIcon::MessageHeadersOnlyUnread, AppIcon::TrayIdle,
                          AppIcon::TrayTransfer, AppIcon::TrayNewMail, AppIcon::Program})
        EXPECT_TRUE(appIconThemeName(which).isEmpty()) << describe(which);
}

TEST_F(IconTheme, WithoutAnyThemeEveryIconIsOurOwnAndVisible)
{
    useNoTheme();
    for (AppIcon which : allAppIcons()) {
        const QIcon icon = appIcon(which);
        expectVisible(icon, describe(which));
        // QIcon::name() is empty for an icon loaded from a file and holds the theme name for a
        // theme icon.
        EXPECT_TRUE(icon.name().isEmpty()) << describe(which) << " came from theme icon " << icon.name().toStdString();
        // Comparing pixels with the bundled resource proves that the icon uses that exact picture,
        // not merely some visible one.
        EXPECT_EQ(image24(icon), image24(QIcon(appIconResource(which)))) << describe(which);
    }
}

// A theme of two pictures: "folder" and "mail-reply-sender", both drawn as our trash can so
// they cannot be mistaken for our own folder or reply pictures.
TEST_F(IconTheme, ThemeIsAskedForExactNamesOnly)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString themeDir = root.filePath(QStringLiteral("tarvio-test/16"));
    ASSERT_TRUE(QDir().mkpath(themeDir));
    QFile index(root.filePath(QStringLiteral("tarvio-test/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The index declares one scalable directory, "16", that serves sizes from 8 to 64, so the 24
    // px requests of image24 are answered from it.
    index.write("[Icon Theme]\nName=Test\nDirectories=16\n\n[16]\nSize=16\nType=Scalable\nMinSize=8\nMaxSize=64\n");
    index.close();
    for (const char *name : {"folder", "mail-reply-sender"})
        ASSERT_TRUE(QFile::copy(appIconResource(AppIcon::Trash), themeDir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".svg")));

    // The fallback points nowhere, so only the test theme can answer; the name is set after the
    // search path that holds it.
    QIcon::setFallbackThemeName(kNoSuchTheme);
    QIcon::setThemeSearchPaths({root.path()});
    QIcon::setThemeName(QStringLiteral("tarvio-test"));

    // Both theme files are copies of the Trash SVG, so a hit in the theme renders exactly this
    // picture.
    const QImage themePicture = image24(QIcon(appIconResource(AppIcon::Trash)));
    for (AppIcon which : {AppIcon::Folder, AppIcon::Reply}) {
        const QIcon icon = appIcon(which);
        EXPECT_EQ(icon.name(), appIconThemeName(which)) << describe(which);
        EXPECT_EQ(image24(icon), themePicture) << describe(which);
    }
    // The theme would hand out its "folder" for "folder-locked" and "folder-open"; an
    // encrypted folder drawn as a plain one would hide that it is encrypted.
    for (AppIcon which : {AppIcon::EncryptedFolder, AppIcon::FolderOpen, AppIcon::ReplyAll}) {
        const QIcon icon = appIcon(which);
        EXPECT_TRUE(icon.name().isEmpty()) << describe(which);
        // A miss in the theme must give the icon's own bundled picture, not the theme's folder
        // picture.
        EXPECT_EQ(image24(icon), image24(QIcon(appIconResource(which)))) << describe(which);
    }
}

TEST_F(IconTheme, BreezeHasEveryThemeNameWeAskFor)
{
    if (!QFileInfo::exists(kBreezeDir + QStringLiteral("/index.theme")))
        GTEST_SKIP() << "breeze-icon-theme is not installed";

    QSet<QString> breezeNames;
    // The search collects the base name of every SVG at any depth under breeze; completeBaseName
    // strips only the final suffix.
    QDirIterator it(kBreezeDir, {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        breezeNames.insert(it.fileInfo().completeBaseName());
    }

    // As the offscreen platform leaves it: no theme, no system icon directories.
    QIcon::setThemeSearchPaths({QStringLiteral(":/icons")});
    // An empty theme name forces installIconTheme to make its own choice, which must be breeze.
    QIcon::setThemeName(QString());
    installIconTheme();
    ASSERT_EQ(QIcon::themeName(), QStringLiteral("breeze"));

    for (AppIcon which : allAppIcons()) {
        const QString name = appIconThemeName(which);
        const QIcon icon = appIcon(which);
        expectVisible(icon, describe(which));
        // Icons without a theme name must come from the bundled set even when a real theme is
        // installed.
        if (name.isEmpty()) {
            EXPECT_TRUE(icon.name().isEmpty()) << describe(which);
            continue;
        }
        // The name must exist as a breeze file, and the icon must carry exactly that name, so the
        // theme served it directly.
        EXPECT_TRUE(breezeNames.contains(name)) << describe(which) << ": breeze has no " << name.toStdString();
        EXPECT_EQ(icon.name(), name) << describe(which);
    }
}

TEST_F(IconTheme, InstallPicksBreezeOnlyWhenTheDesktopNamedNoRealTheme)
{
    // An empty name and hicolor count as no real theme and are replaced by breeze; any other name
    // stays. In every case the fallback becomes breeze.
    const struct
    {
        QString before;
        QString after;
    } cases[] = {
        {QString(), QStringLiteral("breeze")},
        {QStringLiteral("hicolor"), QStringLiteral("breeze")},
        {QStringLiteral("Adwaita"), QStringLiteral("Adwaita")},
        {QStringLiteral("breeze-dark"), QStringLiteral("breeze-dark")},
    };
    for (const auto &c : cases) {
        // The fallback is cleared each round, so the expected breeze fallback comes from this call
        // and not from the round before.
        QIcon::setFallbackThemeName(QString());
        QIcon::setThemeName(c.before);
        installIconTheme();
        EXPECT_EQ(QIcon::themeName(), c.after) << "desktop theme \"" << c.before.toStdString() << '"';
        EXPECT_EQ(QIcon::fallbackThemeName(), QStringLiteral("breeze")) << "desktop theme \"" << c.before.toStdString() << '"';
    }
}

TEST_F(IconTheme, InstallAddsSystemIconDirectoriesOnceAndKeepsThePlatformsOwn)
{
    // A directory that does not exist shows that the platform's own entries are kept as they are,
    // while each entry the install adds must be an existing directory.
    const QString own = QStringLiteral("/nonexistent/tarvio-test-icons");
    QIcon::setThemeSearchPaths({own, QStringLiteral(":/icons")});

    installIconTheme();
    const QStringList once = QIcon::themeSearchPaths();
    ASSERT_GE(once.size(), 2);
    // The platform's entries stay in front, in their order.
    EXPECT_EQ(once.mid(0, 2), (QStringList{own, QStringLiteral(":/icons")}));
    if (QFileInfo(QStringLiteral("/usr/share/icons")).isDir()) {
        EXPECT_TRUE(once.contains(QStringLiteral("/usr/share/icons"))) << once.join(u' ').toStdString();
    }
    for (const QString &path : once.mid(2))
        EXPECT_TRUE(QFileInfo(path).isDir()) << path.toStdString();

    // A second install must leave the list unchanged, so no directory is added twice.
    installIconTheme();
    EXPECT_EQ(QIcon::themeSearchPaths(), once);
}

} // namespace
