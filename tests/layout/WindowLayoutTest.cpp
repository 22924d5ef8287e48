/*
 * Tests that window layout survives a trip through a SettingsStore: main-window placement, header
 * column widths, tool bar visibility and position, and splitter pane sizes. Each piece is saved
 * under a key and read back, mostly through a freshly opened store on the same options file, so it
 * must reach the file. A missing or unusable stored value leaves the widget as it was. Tool bar
 * positions also go into a small file per window in the data directory, which a reset deletes.
 */
#include "layout/WindowLayout.h"

#include "profile/LayoutValues.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Each test gets its own temporary directory; openStore opens a new store on the same options file
// each time it is called.
class WindowLayoutTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // The trailing slash lets callers append file names directly, as in dataDir() + "send.am".
    QString dataDir() const { return dir.path() + u'/'; }
    QString optionsPath() const { return dir.filePath(QStringLiteral("options.ini")); }
    SettingsStore openStore() const { return SettingsStore(optionsPath(), QStringLiteral("Hauptbenutzer")); }
};

TEST_F(WindowLayoutTest, PlacementRoundTripOfAMainWindow)
{
    SettingsStore store = openStore();
    {
        QMainWindow window;
        window.setGeometry(120, 90, 640, 410);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Saving inside the block means the window is destroyed before the placement is read back.
        ASSERT_TRUE(SaveWindowPlacement(&window, store, QStringLiteral("Place")));
    }
    const QString stored = openStore().ReadSetting(QStringLiteral("Place"), QString());
    // The placement is stored as hex text; HexToBytes yields a value only for well-formed digit
    // pairs.
    EXPECT_TRUE(HexToBytes(stored).has_value()) << "two hex digits per byte";

    QMainWindow again;
    // A different size beforehand shows that the later geometry comes from the restore.
    again.resize(300, 200);
    ASSERT_TRUE(RestoreWindowPlacement(&again, openStore(), QStringLiteral("Place")));
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    // The geometry is compared only after the window is shown and exposed.
    EXPECT_EQ(again.geometry(), QRect(120, 90, 640, 410));
    EXPECT_FALSE(again.isMaximized());

    // A missing or unusable placement changes nothing.
    ASSERT_TRUE(store.WriteSetting(QStringLiteral("Place Bad"), QByteArray("not a placement")));
    // Three ways to fail follow: a key that is absent, bytes that are not a placement, and text
    // that is not hex.
    ASSERT_TRUE(store.WriteSetting(QStringLiteral("Place Garbage"), QStringLiteral("XYZ")));
    for (const char *key : {"Place Missing", "Place Bad", "Place Garbage"}) {
        QMainWindow other;
        other.setGeometry(10, 20, 300, 200);
        EXPECT_FALSE(RestoreWindowPlacement(&other, openStore(), QString::fromLatin1(key))) << key;
        EXPECT_EQ(other.geometry(), QRect(10, 20, 300, 200)) << key;
    }
}

TEST_F(WindowLayoutTest, MaximisedStaysMaximisedButMinimisedComesBackNormal)
{
    SettingsStore store = openStore();
    {
        QMainWindow window;
        window.setGeometry(100, 100, 500, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.showMaximized();
        // The short wait gives the window system time to apply the state change before it is
        // checked.
        QTest::qWait(20);
        ASSERT_TRUE(window.isMaximized());
        ASSERT_TRUE(SaveWindowPlacement(&window, store, QStringLiteral("Place Max")));
        window.showMinimized();
        QTest::qWait(20);
        ASSERT_TRUE(window.isMinimized());
        // The same window is saved twice under different keys, once maximised and once minimised.
        ASSERT_TRUE(SaveWindowPlacement(&window, store, QStringLiteral("Place Min")));
    }
    QMainWindow maximized;
    ASSERT_TRUE(RestoreWindowPlacement(&maximized, openStore(), QStringLiteral("Place Max")));
    // The maximised state is applied even before the window is shown.
    EXPECT_TRUE(maximized.windowState() & Qt::WindowMaximized);

    QMainWindow minimized;
    ASSERT_TRUE(RestoreWindowPlacement(&minimized, openStore(), QStringLiteral("Place Min")));
    minimized.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&minimized));
    EXPECT_FALSE(minimized.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    // A minimised placement comes back as a normal window at the rectangle it had before it was
    // maximised.
    EXPECT_EQ(minimized.geometry(), QRect(100, 100, 500, 300)) << "shown in its normal place";
}

TEST_F(WindowLayoutTest, PlacementOfAnOlderWindowsProfile)
{
    // The "Place Note" of the Windows-style fixture: maximised, normal rectangle 40,30-840,630.
    QFile::copy(QStringLiteral(TARVIO_FIXTURES_DIR "/settings/options.ini"), optionsPath());
    QMainWindow window;
    ASSERT_TRUE(RestoreWindowPlacement(&window, openStore(), QStringLiteral("Place Note")));
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    // Only the size is checked: 840 − 40 = 800 and 630 − 30 = 600, taken from the stored normal
    // rectangle.
    EXPECT_EQ(window.normalGeometry().size(), QSize(800, 600));
}

// Four columns; the user moved the first to the end and resized the second.
TEST_F(WindowLayoutTest, ColumnWidthsFollowTheirColumns)
{
    SettingsStore store = openStore();
    // Columns 0 to 3 start at widths 50 to 53; with last-section stretch off, the widths stay as
    // set.
    auto makeList = [] {
        auto *list = new QTreeWidget;
        list->setColumnCount(4);
        list->setHeaderLabels({"Von", "Betreff", "Datum", "Nr"});
        list->header()->setStretchLastSection(false);
        for (int i = 0; i < 4; ++i)
            list->header()->resizeSection(i, 50 + i);
        return std::unique_ptr<QTreeWidget>(list);
    };
    {
        auto list = makeList();
        // Logical column 0 moves to the last visual place, while the widths below are set by
        // logical index.
        list->header()->moveSection(0, 3);
        list->header()->resizeSection(1, 177);
        list->header()->resizeSection(0, 123);
        ASSERT_TRUE(SaveColumns(list->header(), store, QStringLiteral("Columns"), {3}));
    }
    // Widths are listed in logical order: 123, 177, the untouched 52, and 0 for column 3, which
    // was passed in the index-column list.
    EXPECT_EQ(store.ReadSetting(QStringLiteral("Columns"), QString()), QStringLiteral("123,177,52,0"))
        << "by logical column; the index column counts as 0";

    auto list = makeList();
    // Restoring onto a list with a different visual order shows that each width follows its
    // logical column.
    list->header()->moveSection(2, 0);
    RestoreColumns(list->header(), store, QStringLiteral("Columns Default"), QStringLiteral("Columns"), {3});
    EXPECT_EQ(list->header()->sectionSize(0), 123);
    EXPECT_EQ(list->header()->sectionSize(1), 177);
    EXPECT_TRUE(list->header()->isSectionHidden(3));
    // A stored value exists, so no default entry is written; compare the missing-value test, which
    // does write one.
    EXPECT_FALSE(store.file().valueExists(store.userSection(), QStringLiteral("Columns Default")));

    // The widths are read with ColumnWidths, where 0 means hidden. Columns without a usable stored
    // value keep the widths makeList gave them, so "80" leaves 51, 52 and 53, and the -3 in the
    // last case leaves column 2 at 52.
    struct Case
    {
        const char *stored;
        QList<int> widths; // afterwards, 0 = hidden
    } cases[] = {
        {"90,abc,70,60", {90, 51, 70, 60}}, // the bad width is skipped, the rest keep their columns
        {"80", {80, 51, 52, 53}},           // fewer widths: only the first
        {"0,40,-3,45,99", {0, 40, 52, 45}}, // 0 hides, surplus ignored
    };
    for (const Case &c : cases) {
        auto fresh = makeList();
        ASSERT_TRUE(store.WriteSetting(QStringLiteral("Columns"), QString::fromLatin1(c.stored)));
        RestoreColumns(fresh->header(), store, QStringLiteral("Columns Default"), QStringLiteral("Columns"));
        EXPECT_EQ(ColumnWidths(fresh->header()), c.widths) << c.stored;
    }
}

TEST_F(WindowLayoutTest, MissingColumnsKeepTheBuiltInWidthsAsDefault)
{
    SettingsStore store = openStore();
    QTreeWidget list;
    list.setColumnCount(3);
    list.header()->setStretchLastSection(false);
    list.header()->resizeSection(0, 100);
    list.header()->resizeSection(1, 60);
    list.header()->resizeSection(2, 40);
    // With nothing stored under "Columns Contact", the current widths are saved under the default
    // key and left in place.
    RestoreColumns(list.header(), store, QStringLiteral("Columns Default Contact"), QStringLiteral("Columns Contact"));
    EXPECT_EQ(store.ReadSetting(QStringLiteral("Columns Default Contact"), QString()), QStringLiteral("100,60,40"));
    EXPECT_EQ(ColumnWidths(list.header()), (QList<int>{100, 60, 40}));

    // The user changes them, then resets: the built-in widths come back.
    list.header()->resizeSection(0, 222);
    list.header()->hideSection(2);
    ASSERT_TRUE(SaveColumns(list.header(), store, QStringLiteral("Columns Contact")));
    // The hidden column is saved as 0.
    EXPECT_EQ(store.ReadSetting(QStringLiteral("Columns Contact"), QString()), QStringLiteral("222,60,0"));
    // Reading the default key in place of the user key restores the built-in widths.
    RestoreColumns(list.header(), store, QStringLiteral("Columns Default Contact"), QStringLiteral("Columns Default Contact"));
    EXPECT_EQ(ColumnWidths(list.header()), (QList<int>{100, 60, 40}));
}

TEST_F(WindowLayoutTest, ToolbarsOfAWindow)
{
    SettingsStore store = openStore();
    // The window's object name picks its keys and layout file: TfmSend uses "Bands send" and
    // send.am, and TfmMailAnsicht uses "ansicht".
    auto makeWindow = [](const QString &name) {
        auto window = std::make_unique<QMainWindow>();
        window->setObjectName(name);
        window->setCentralWidget(new QLabel(QStringLiteral("Text")));
        QList<QToolBar *> bars;
        for (const char *bar : {"tbMain", "tbFormat", "tbSpell"}) {
            QToolBar *toolbar = window->addToolBar(QString::fromLatin1(bar));
            toolbar->setObjectName(QString::fromLatin1(bar));
            bars << toolbar;
        }
        return std::make_pair(std::move(window), bars);
    };
    const QString layoutFile = dataDir() + QStringLiteral("send.am");
    {
        auto [window, bars] = makeWindow(QStringLiteral("TfmSend"));
        RestoreToolbars(window.get(), bars, store, dataDir(), false);
        // With nothing stored, the first restore writes the default flags "1,0,1", so the second
        // bar starts hidden.
        EXPECT_EQ(store.ReadSetting(QStringLiteral("Bands send"), QString()), QStringLiteral("1,0,1"));
        EXPECT_TRUE(bars[0]->isVisibleTo(window.get()));
        EXPECT_FALSE(bars[1]->isVisibleTo(window.get()));
        EXPECT_TRUE(bars[2]->isVisibleTo(window.get()));

        window->addToolBar(Qt::LeftToolBarArea, bars[2]);
        bars[1]->setVisible(true);
        bars[0]->setVisible(false);
        ASSERT_TRUE(SaveToolbars(window.get(), bars, store, dataDir()));
    }
    EXPECT_TRUE(QFile::exists(layoutFile));
    // The layout file must carry no read permission for group or others.
    EXPECT_EQ(QFile::permissions(layoutFile) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // One visibility flag is stored per bar, in the order the bars were passed.
    EXPECT_EQ(store.ReadSetting(QStringLiteral("Bands send"), QString()), QStringLiteral("0,1,1"));
    {
        auto [window, bars] = makeWindow(QStringLiteral("TfmSend"));
        RestoreToolbars(window.get(), bars, store, dataDir(), false);
        // The position comes from the layout file, since the Bands value holds only visibility.
        EXPECT_EQ(window->toolBarArea(bars[2]), Qt::LeftToolBarArea);
        EXPECT_FALSE(bars[0]->isVisibleTo(window.get()));
        EXPECT_TRUE(bars[1]->isVisibleTo(window.get()));
    }
    {
        auto [window, bars] = makeWindow(QStringLiteral("TfmSend"));
        // The reset flag deletes the layout file and puts back the default positions and flags.
        RestoreToolbars(window.get(), bars, store, dataDir(), true);
        EXPECT_FALSE(QFile::exists(layoutFile)) << "a reset drops the layout";
        EXPECT_EQ(window->toolBarArea(bars[2]), Qt::TopToolBarArea);
        EXPECT_EQ(store.ReadSetting(QStringLiteral("Bands send"), QString()), QStringLiteral("1,0,1"));
    }
    {
        // Surplus and unreadable values; a window without tool bar name is left alone.
        ASSERT_TRUE(store.WriteSetting(QStringLiteral("Bands ansicht"), QStringLiteral("0,x,1,1,1")));
        // A temporary QFile opened for writing leaves an empty ansicht.am, so the restore must
        // cope with an empty layout file.
        QFile(dataDir() + QStringLiteral("ansicht.am")).open(QIODevice::WriteOnly);
        auto [window, bars] = makeWindow(QStringLiteral("TfmMailAnsicht"));
        RestoreToolbars(window.get(), bars, store, dataDir(), false);
        // The first flag hides the first bar, "x" leaves the second visible, and the values beyond
        // three are ignored.
        EXPECT_FALSE(bars[0]->isVisibleTo(window.get()));
        EXPECT_TRUE(bars[1]->isVisibleTo(window.get()));
        EXPECT_TRUE(bars[2]->isVisibleTo(window.get()));

        auto [other, otherBars] = makeWindow(QStringLiteral("TfmNotiz"));
        EXPECT_TRUE(SaveToolbars(other.get(), otherBars, store, dataDir()));
        // Saving for TfmNotiz succeeds and writes no file, not even one named only ".am".
        EXPECT_FALSE(QFile::exists(dataDir() + QStringLiteral(".am")));
        // Only ansicht.am remains, because the reset above deleted send.am.
        EXPECT_EQ(QDir(dataDir()).entryList({QStringLiteral("*.am")}), QStringList{QStringLiteral("ansicht.am")});
    }
}

TEST_F(WindowLayoutTest, SplitterPanes)
{
    SettingsStore store = openStore();
    QSplitter splitter;
    splitter.addWidget(new QLabel(QStringLiteral("Ordner")));
    splitter.addWidget(new QLabel(QStringLiteral("Liste")));
    splitter.resize(800, 400);
    splitter.setSizes({300, 500});
    splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
    // The total is measured after showing, once the splitter has settled its real sizes.
    const int total = splitter.sizes().at(0) + splitter.sizes().at(1);
    const QList<int> before = splitter.sizes();

    // With no stored value, the pane keeps its current size; the 185 is used only when 0 is
    // stored.
    RestoreSplitterPane(&splitter, 0, store, QStringLiteral("Splitter Folder"), 185);
    EXPECT_EQ(splitter.sizes(), before) << "nothing stored: the current size";

    ASSERT_TRUE(store.WriteSetting(QStringLiteral("Splitter Folder"), 0));
    RestoreSplitterPane(&splitter, 0, store, QStringLiteral("Splitter Folder"), 185);
    EXPECT_EQ(splitter.sizes().at(0), 185);
    // The other pane takes the rest, so the sum stays the same.
    EXPECT_EQ(splitter.sizes().at(0) + splitter.sizes().at(1), total);

    ASSERT_TRUE(store.WriteSetting(QStringLiteral("Splitter Folder"), 250));
    RestoreSplitterPane(&splitter, 0, store, QStringLiteral("Splitter Folder"), 185);
    EXPECT_EQ(splitter.sizes().at(0), 250);
    splitter.setSizes({333, total - 333});
    ASSERT_TRUE(SaveSplitterPane(&splitter, 0, store, QStringLiteral("Splitter Folder")));
    // The size set by hand, 333, is what gets saved and read back.
    EXPECT_EQ(store.ReadSetting(QStringLiteral("Splitter Folder"), 0), 333);
}

} // namespace
