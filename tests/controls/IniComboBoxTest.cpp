// The history combo box as the composer uses it: typing completes, leaving the box stores
// the text into the list and the list file.
#include "addon/AddOnTestSupport.h"

#include "controls/HistoryList.h"
#include "controls/TKaIniComboBox.h"

#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace tarvio;

namespace {

const QStringList kAddresses{QStringLiteral("hans.meier@example.org"), QStringLiteral("hans@example.org"),
                             QStringLiteral("Otto <otto@example.org>")};

// Each test gets its own temporary directory, so list files written by one test are never seen by
// another.
class IniComboBox : public ::testing::Test
{
protected:
    // Every path() below lies inside this directory, so a test must not go on without it.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const char *name = "History.lst") const { return dir.filePath(QString::fromLatin1(name)); }

    // A box with the addresses in its list and completion without delay.
    std::unique_ptr<TKaIniComboBox> box(int delay = 0)
    {
        // The box is created without a location, so nothing is loaded from or written to disk
        // until a test sets one.
        auto b = std::make_unique<TKaIniComboBox>();
        b->addItems(kAddresses);
        // Adding items to an empty QComboBox makes the first item current and puts it into the
        // edit field; clearing it lets typing start from empty text.
        b->setEditText(QString());
        // A delay of 0 makes completion happen during keyClicks itself, so tests can check the
        // text right after typing without waiting for the timer.
        b->setKaIniAutoFindDelay(delay);
        return b;
    }

    // Sends a focus-out event instead of moving real focus, so no window has to be shown; the
    // reason lets a test mimic the drop-down list taking focus.
    static void leave(TKaIniComboBox &b, Qt::FocusReason reason = Qt::TabFocusReason)
    {
        QFocusEvent out(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(&b, &out);
    }

    QTemporaryDir dir;
};

} // namespace

// The 500 ms delay means completion is normally deferred to the timer, and no location means
// nothing is loaded or stored until one is set.
TEST_F(IniComboBox, DefaultsOfItsProperties)
{
    TKaIniComboBox b;
    EXPECT_TRUE(b.KaIniAutoFind());
    EXPECT_EQ(b.KaIniAutoFindDelay(), 500);
    EXPECT_FALSE(b.KaIniAutoFindCaseSensitive());
    EXPECT_TRUE(b.KaIniEnbaled());
    EXPECT_TRUE(b.KaIniLocation().isEmpty());
    EXPECT_EQ(b.KaIniMaxCount(), 20);
    EXPECT_FALSE(b.KaIniSaveOnExit());
    EXPECT_TRUE(b.isEditable());
    EXPECT_FALSE(b.autoFindTimer().isActive());
}

TEST_F(IniComboBox, TypingCompletesToTheShorterThenTheLongerEntry)
{
    auto b = box();
    QTest::keyClicks(b.get(), QStringLiteral("hans"));
    EXPECT_EQ(b->currentText(), QStringLiteral("hans@example.org"));
    EXPECT_EQ(b->lineEdit()->selectedText(), QStringLiteral("@example.org"));

    // The next character replaces the completed rest.
    QTest::keyClicks(b.get(), QStringLiteral("."));
    // "hans." now matches only the longer entry; the selection starts after the five typed
    // characters.
    EXPECT_EQ(b->currentText(), QStringLiteral("hans.meier@example.org"));
    EXPECT_EQ(b->lineEdit()->selectedText(), QStringLiteral("meier@example.org"));
    EXPECT_EQ(b->lineEdit()->selectionStart(), 5);
}

// The first backspace deletes only the selected completion; the second leaves "h" as it is,
// although "h" would match again.
TEST_F(IniComboBox, BackspaceRemovesTheCompletionWithoutCompletingAgain)
{
    auto b = box();
    QTest::keyClicks(b.get(), QStringLiteral("ha"));
    ASSERT_EQ(b->currentText(), QStringLiteral("hans@example.org"));
    QTest::keyClick(b.get(), Qt::Key_Backspace);
    EXPECT_EQ(b->currentText(), QStringLiteral("ha"));
    QTest::keyClick(b.get(), Qt::Key_Backspace);
    EXPECT_EQ(b->currentText(), QStringLiteral("h"));
}

// "OT" does not match "Ot" when case counts. Without case, the entry's own spelling replaces what
// was typed, and only the part after the first two characters is selected.
TEST_F(IniComboBox, CaseAndSwitchedOffCompletion)
{
    auto sensitive = box();
    sensitive->setKaIniAutoFindCaseSensitive(true);
    QTest::keyClicks(sensitive.get(), QStringLiteral("OT"));
    EXPECT_EQ(sensitive->currentText(), QStringLiteral("OT"));

    auto insensitive = box();
    QTest::keyClicks(insensitive.get(), QStringLiteral("OT"));
    EXPECT_EQ(insensitive->currentText(), QStringLiteral("Otto <otto@example.org>"));
    EXPECT_EQ(insensitive->lineEdit()->selectedText(), QStringLiteral("to <otto@example.org>"));

    auto off = box();
    off->setKaIniAutoFind(false);
    QTest::keyClicks(off.get(), QStringLiteral("hans"));
    EXPECT_EQ(off->currentText(), QStringLiteral("hans"));
    // Complete() reports false when completion is switched off.
    EXPECT_FALSE(off->Complete());
}

// With a 30 ms delay the text stays as typed until the timer fires; the 2000 ms wait only bounds a
// slow run.
TEST_F(IniComboBox, DelayedCompletionRunsOnTheTimer)
{
    auto b = box(30);
    QTest::keyClicks(b.get(), QStringLiteral("han"));
    EXPECT_EQ(b->currentText(), QStringLiteral("han")); // not yet
    EXPECT_TRUE(b->autoFindTimer().isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return b->currentText() == QStringLiteral("hans@example.org"); }, 2000));
    EXPECT_FALSE(b->autoFindTimer().isActive());

    // Backspace stops a pending completion.
    b->setEditText(QString());
    QTest::keyClicks(b.get(), QStringLiteral("ot"));
    ASSERT_TRUE(b->autoFindTimer().isActive());
    QTest::keyClick(b.get(), Qt::Key_Backspace);
    EXPECT_FALSE(b->autoFindTimer().isActive());
    // Waiting 80 ms, well past the 30 ms delay, shows that no late completion arrives after the
    // backspace.
    QTest::qWait(80);
    EXPECT_EQ(b->currentText(), QStringLiteral("o"));

    // Without a match the timer keeps trying while the user stays in the box ...
    b->setEditText(QString());
    QTest::keyClicks(b.get(), QStringLiteral("zz"));
    // After 80 ms the timer is still active, so an attempt without a match starts it again.
    QTest::qWait(80);
    EXPECT_TRUE(b->autoFindTimer().isActive());
    // ... and stops when he leaves it.
    leave(*b);
    EXPECT_FALSE(b->autoFindTimer().isActive());
}

// A max count of 2 limits the file only: the list keeps all three entries, while the file holds
// the first two.
TEST_F(IniComboBox, LeavingTheBoxStoresTheTextOnTopAndRewritesTheFile)
{
    auto b = box();
    b->setKaIniLocation(path());
    b->setKaIniSaveOnExit(true);
    b->setKaIniMaxCount(2);
    b->setEditText(QStringLiteral("Otto <otto@example.org>"));
    leave(*b);

    const QStringList expected{QStringLiteral("Otto <otto@example.org>"), QStringLiteral("hans.meier@example.org"),
                               QStringLiteral("hans@example.org")};
    EXPECT_EQ(b->entries(), expected); // moved to the top, not doubled
    EXPECT_EQ(b->currentIndex(), 0);
    EXPECT_EQ(b->currentText(), expected.first());
    EXPECT_EQ(readHistoryFile(path()).value_or(QStringList{QStringLiteral("?")}), expected.mid(0, 2));

    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The decoded file lists the "Otto <otto@...>" entry, but its raw bytes do not contain "otto",
    // so the entries are not stored as plain text.
    EXPECT_FALSE(file.readAll().contains("otto"));
}

// No file may appear in any of the first three cases; the last case shows that StoreText fails
// without a location but still puts the text on top of the list.
TEST_F(IniComboBox, WhatIsNotStored)
{
    // Without "save on exit", with an empty text, on opening the drop-down list, without
    // a location.
    auto b = box();
    b->setKaIniLocation(path());
    b->setEditText(QStringLiteral("neu@example.org"));
    leave(*b);
    EXPECT_FALSE(QFile::exists(path()));

    b->setKaIniSaveOnExit(true);
    // Losing focus to the drop-down list does not store, even with save-on-exit switched on.
    leave(*b, Qt::PopupFocusReason);
    EXPECT_FALSE(QFile::exists(path()));

    b->setEditText(QString());
    leave(*b);
    EXPECT_FALSE(QFile::exists(path()));
    // An empty text is not added to the list either.
    EXPECT_EQ(b->entries(), kAddresses);

    auto noLocation = box();
    noLocation->setKaIniSaveOnExit(true);
    noLocation->setEditText(QStringLiteral("neu@example.org"));
    EXPECT_FALSE(noLocation->StoreText());
    EXPECT_EQ(noLocation->entries().first(), QStringLiteral("neu@example.org"));
}

// All three entries are loaded even though the max count is 0. Storing then succeeds and writes a
// file of zero bytes.
TEST_F(IniComboBox, MaxCountZeroWritesAnEmptyFile)
{
    ASSERT_TRUE(writeHistoryFile(path(), kAddresses, 20));
    auto b = std::make_unique<TKaIniComboBox>();
    b->setKaIniMaxCount(0);
    b->setKaIniLocation(path());
    EXPECT_EQ(b->entries(), kAddresses);
    b->setEditText(QStringLiteral("a@example.org"));
    EXPECT_TRUE(b->StoreText());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 0);
}

TEST_F(IniComboBox, LongEntrySurvivesDestructionAndTheNextStart)
{
    // "Verteiler <" has 11 characters, x's fill it to 299, and ">" makes 300.
    QString address = QStringLiteral("Verteiler <");
    while (address.size() < 299)
        address += QStringLiteral("x");
    address += QStringLiteral(">");
    ASSERT_EQ(address.size(), 300);
    {
        TKaIniComboBox b;
        b.setKaIniLocation(path());
        b.setKaIniSaveOnExit(true);
        b.setEditText(address);
    } // destroyed: stores
    TKaIniComboBox next;
    next.setKaIniLocation(path());
    ASSERT_EQ(next.count(), 1);
    EXPECT_EQ(next.itemText(0), address);
    next.setKaIniAutoFindDelay(0);
    // Typing in lower case completes to "Verteiler <...", because matching ignores case by
    // default.
    QTest::keyClicks(&next, QStringLiteral("verteiler"));
    EXPECT_EQ(next.currentText(), address);
}

TEST_F(IniComboBox, ANewLocationAppendsItsEntries)
{
    ASSERT_TRUE(writeHistoryFile(path("a.lst"), {QStringLiteral("a1"), QStringLiteral("a2")}, 20));
    ASSERT_TRUE(writeHistoryFile(path("b.lst"), {QStringLiteral("b1")}, 20));

    TKaIniComboBox b;
    b.setEditText(QStringLiteral("getippt"));
    b.setKaIniLocation(path("a.lst"));
    // Setting a second location appends that file's entries to those already loaded. Setting the
    // same path again loads nothing.
    b.setKaIniLocation(path("b.lst"));
    b.setKaIniLocation(path("b.lst")); // the same path again: nothing
    EXPECT_EQ(b.entries(), (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1")}));
    EXPECT_EQ(b.currentText(), QStringLiteral("getippt")); // loading leaves the text alone

    TKaIniComboBox disabled;
    // A disabled box loads nothing from its location.
    disabled.setKaIniEnbaled(false);
    disabled.setKaIniLocation(path("a.lst"));
    EXPECT_EQ(disabled.count(), 0);
}

TEST_F(IniComboBox, AFileThatCannotBeReadIsNeverOverwritten)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    ASSERT_TRUE(writeHistoryFile(path(), kAddresses, 20));
    // A file the owner may write but not read: loading it fails, and storing must not replace it
    // with a shorter list.
    QFile::setPermissions(path(), QFileDevice::WriteOwner);
    QFile before(path());
    const qint64 size = before.size();

    TKaIniComboBox b;
    b.setKaIniLocation(path());
    EXPECT_EQ(b.count(), 0);
    b.setKaIniSaveOnExit(true);
    b.setEditText(QStringLiteral("neu@example.org"));
    EXPECT_FALSE(b.StoreText());
    // Read permission is given back first, so that the size and contents can be checked.
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFile(path()).size(), size);
    EXPECT_EQ(readHistoryFile(path()).value_or(QStringList()), kAddresses);
}
