/*
 * Checks the connection-test window from the outside. Each fixture builds a shown window over two
 * accounts and sets the reachability that IsOnline reports through ScopedReachability. Tests edit
 * the server box and timeout field, click start and wait for testFinished. Results are read back
 * from the result tree and the status lines. The pinger's running state and any child QProcess
 * show whether a probe was started. Tests that ping really go through the network stack, so they
 * wait at most kRunBoundMs for the end signal.
 */
#include "online/dialogs/ConnectionTestWindow.h"

#include "OnlineTestSupport.h"
#include "accounts/Accounts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace tarvio;
using namespace tarvio::test;

namespace {

// Host used by the tests that expect no reply; they accept either a timeout line or an unreachable
// report for each attempt, so both network behaviours pass.
const QString kSilentHost = QStringLiteral("192.0.2.199");
// Upper bound in milliseconds for waiting on testFinished, so a run that never ends fails the test
// instead of hanging it.
constexpr int kRunBoundMs = 60000;

// Sets only the name, the incoming (POP3) host and the outgoing (SMTP) host, the two host fields
// the server box is filled from.
TKonto account(const QString &name, const QString &pop3, const QString &smtp)
{
    TKonto konto;
    konto.Konto = name;
    konto.Pop3Host = pop3;
    konto.SmtpHost = smtp;
    return konto;
}

class ConnectionTestWindowTest : public ::testing::Test
{
protected:
    // Reachability starts Online so a start click reaches the pinger unless a test changes
    // state.value. The second account repeats pop.example.com as its outgoing host, which lets the
    // first test show that duplicate names are kept.
    ConnectionTestWindowTest()
        : state(Reachability::Online)
        , window(new ConnectionTestWindow({account("Privat", "pop.example.com", "smtp.example.com"),
                                           account("Arbeit", "127.0.0.1", "pop.example.com")}))
    {
        window->show();
    }
    // window is a QPointer because a close with WA_DeleteOnClose may already have freed the
    // window; data() is then null and deleting null does nothing.
    ~ConnectionTestWindowTest() override { delete window.data(); }

    void chooseHost(const QString &host) { window->serverBox()->setEditText(host); }
    void setTimeout(const QString &text) { window->timeoutEdit()->setText(text); }
    bool runToEnd()
    {
        // The spy exists before the click, so a finish emitted during the click itself is counted
        // by count(), and wait() covers a later one; false only if nothing arrives within
        // kRunBoundMs.
        QSignalSpy finished(window.data(), &ConnectionTestWindow::testFinished);
        QTest::mouseClick(window->startButton(), Qt::LeftButton);
        return finished.count() > 0 || finished.wait(kRunBoundMs);
    }

    // Declared before window, so the reachability source is installed before the window is built
    // and stays set until the destructor body has deleted it.
    ScopedReachability state;
    QPointer<ConnectionTestWindow> window;
};

TEST_F(ConnectionTestWindowTest, ServersOfEveryAccountInOrderFirstChosen)
{
    QStringList items;
    for (int i = 0; i < window->serverBox()->count(); ++i)
        items << window->serverBox()->itemText(i);
    // Two accounts give four entries, each account's incoming host before its outgoing one.
    EXPECT_EQ(items, QStringList({"pop.example.com", "smtp.example.com", "127.0.0.1", "pop.example.com"}))
        << "incoming before outgoing, equal names kept";
    EXPECT_EQ(window->serverBox()->currentText(), QStringLiteral("pop.example.com"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Verbindungstest"));
    EXPECT_FALSE(window->isModal());
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
}

TEST_F(ConnectionTestWindowTest, TheTimeOutTakesDigitsOnly)
{
    QLineEdit *edit = window->timeoutEdit();
    EXPECT_EQ(edit->text(), QStringLiteral("5000"));
    EXPECT_EQ(window->timeoutMs(), 5000);
    edit->setFocus();
    edit->selectAll();
    // Only digits are accepted: of "12a-3 " the letter, minus and space are dropped, leaving 123
    // in place of the selected default.
    QTest::keyClicks(edit, QStringLiteral("12a-3 "));
    EXPECT_EQ(edit->text(), QStringLiteral("123"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    EXPECT_EQ(window->timeoutMs(), 12);
    edit->clear();
    EXPECT_EQ(window->timeoutMs(), 5000) << "no number: the default";
    // setText skips the keystroke filter; eleven digits lie beyond int range, so timeoutMs falls
    // back to 5000 as for an empty field.
    setTimeout(QStringLiteral("99999999999"));
    EXPECT_EQ(window->timeoutMs(), 5000);
}

TEST_F(ConnectionTestWindowTest, OfflineNoTest)
{
    // With the system Disconnected a start click only writes one status line; no probe runs and
    // the button stays usable.
    state.value = Reachability::Disconnected;
    chooseHost(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(window->startButton(), Qt::LeftButton);
    EXPECT_EQ(window->statusLines(), QStringList({"Test nicht möglich. Offline"}));
    EXPECT_FALSE(window->pinger().isRunning());
    EXPECT_TRUE(window->startButton()->isEnabled());
}

TEST_F(ConnectionTestWindowTest, RefusedHostsAreNotAsked)
{
    // A name beginning with '-', one containing ';' or a space, and the empty name are each
    // refused before any probe, and the last status line quotes the refused name.
    for (const char *host : {"-c 1 x", "-fx", "a;b", ""}) {
        SCOPED_TRACE(host);
        chooseHost(QString::fromUtf8(host));
        QTest::mouseClick(window->startButton(), Qt::LeftButton);
        EXPECT_FALSE(window->pinger().isRunning());
        EXPECT_TRUE(window->startButton()->isEnabled());
        EXPECT_EQ(window->statusLines().last(), QStringLiteral("Ungültiger Servername: \"%1\"").arg(host));
    }
    // No QProcess child exists after all four, so none of the refused names reached a ping
    // program.
    EXPECT_TRUE(window->findChildren<QProcess *>().isEmpty());
}

TEST_F(ConnectionTestWindowTest, AnswersBecomeRows)
{
    // A stale row placed before the start shows that starting empties the list.
    window->resultList()->addTopLevelItem(new QTreeWidgetItem(QStringList{"alt"}));
    chooseHost(QStringLiteral("127.0.0.1"));
    setTimeout(QStringLiteral("2000"));
    QSignalSpy finished(window.data(), &ConnectionTestWindow::testFinished);
    QTest::mouseClick(window->startButton(), Qt::LeftButton);
    EXPECT_FALSE(window->startButton()->isEnabled()) << "no second start while running";
    EXPECT_EQ(window->resultList()->topLevelItemCount(), 0) << "the list is emptied";
    ASSERT_TRUE(finished.wait(kRunBoundMs));

    QTreeWidget *list = window->resultList();
    // Four attempts give four rows; on a mismatch the status lines are printed to help find the
    // cause.
    ASSERT_EQ(list->topLevelItemCount(), 4) << window->statusLines().join(u'\n').toStdString();
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Versuch"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("IP"));
    EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("TTL"));
    EXPECT_EQ(list->headerItem()->text(3), QStringLiteral("Zeit"));
    for (int i = 0; i < 4; ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        EXPECT_EQ(row->text(0), QString::number(i + 1));
        EXPECT_EQ(row->text(1), QStringLiteral("127.0.0.1"));
        EXPECT_GT(row->text(2).toInt(), 0);
        const QString time = row->text(3);
        // The time column holds "<1" for a reply faster than one unit, otherwise a positive count.
        EXPECT_TRUE(time == QStringLiteral("<1") || time.toInt() > 0) << time.toStdString();
    }
    EXPECT_EQ(window->statusLines(), QStringList({"Starte Anfrage an 127.0.0.1", "Beende Anfrage an 127.0.0.1", ""}));
    EXPECT_TRUE(window->startButton()->isEnabled());
}

TEST_F(ConnectionTestWindowTest, ASilentHostGivesFourLinesThenTheEnd)
{
    chooseHost(kSilentHost);
    setTimeout(QStringLiteral("300"));
    ASSERT_TRUE(runToEnd());
    // A silent host gives no rows and seven lines: start, one per attempt, end and a trailing
    // empty line.
    EXPECT_EQ(window->resultList()->topLevelItemCount(), 0);
    const QStringList lines = window->statusLines();
    ASSERT_EQ(lines.size(), 7) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.first(), QStringLiteral("Starte Anfrage an ") + kSilentHost);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(lines[i] == QStringLiteral("TimeOut. Host ") + kSilentHost
                    || lines[i] == QStringLiteral("Host %1 berichtet: Server nicht erreichbar").arg(kSilentHost))
            << lines[i].toStdString();
    }
    EXPECT_EQ(lines[5], QStringLiteral("Beende Anfrage an ") + kSilentHost);
    EXPECT_EQ(lines[6], QString());
    EXPECT_TRUE(window->startButton()->isEnabled());
}

TEST_F(ConnectionTestWindowTest, ClosingDuringATestEndsItAndFreesTheWindow)
{
    chooseHost(kSilentHost);
    setTimeout(QStringLiteral("30000"));
    // Forcing the ping program guarantees a child process whose pid can be checked; with a 30000
    // ms timeout the run is still busy when the window closes.
    window->pinger().setMethod(Pinger::Method::PingProgram);
    QTest::mouseClick(window->startButton(), Qt::LeftButton);
    ASSERT_TRUE(window->pinger().isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->findChildren<QProcess *>().isEmpty(); }, kRunBoundMs));
    const qint64 pid = window->findChildren<QProcess *>().first()->processId();

    window->close();
    // WA_DeleteOnClose only schedules the delete; flushing pending DeferredDelete events runs it
    // now so the QPointer turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "the window frees itself when closed";
    // Signal 0 only checks that the process exists; -1 means it is gone, so closing the window
    // ended the ping program.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1) << "the ping program is ended with it";
}

// openConnectionTest returns a distinct visible window on each call; with no accounts its server
// box is empty.
TEST(ConnectionTestWindowOpen, EveryCallOpensANewWindow)
{
    QWidget parent;
    ConnectionTestWindow *first = openConnectionTest({}, &parent);
    ConnectionTestWindow *second = openConnectionTest({}, &parent);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(first->serverBox()->count(), 0);
}

} // namespace
