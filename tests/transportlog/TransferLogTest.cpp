// The transfer logs: the line formats, the switches, the cut to the last 64 KB (never
// inside a character), the viewer's save and the deletion of all logs when logging is off.

#include "transport/log/TransferLog.h"
#include "support/AccessDenied.h"

#include "platform/Text8Bit.h"
#include "profile/Profile.h"
#include "profile/UserSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace tarvio;

namespace {

// All three logs on; most tests start from this and switch single logs off where they need to.
const LogSwitches kAllOn{.Protokoll = true, .ProtocolCmdResults = true, .FilterProtocol = true};

// Returns a marker text instead of empty bytes when the file is absent, so a missing file never
// passes an expectation of empty content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT in a void helper only ends this helper, not the calling test; a failed open still
    // reports a failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Counts Unicode code points, not UTF-16 units, so a character outside the basic plane counts
// once, as the cut to the limit counts it.
qsizetype codePoints(const QString &text)
{
    return text.toUcs4().size();
}

class TransferLogTest : public ::testing::Test
{
protected:
    // The profile's data directory is created before any log is saved into it.
    TransferLogTest()
        : profile(dir.path())
    {
        QDir().mkpath(profile.UserDataPath());
    }

    // Every log made here gets a fixed clock and locale, so every entry's date column is exactly
    // "01.02.24 10:15" and the expected lines can be written out in full.
    std::unique_ptr<TransferLogs> makeLogs(LogSwitches switches = kAllOn)
    {
        auto logs = std::make_unique<TransferLogs>(profile, switches);
        logs->clock = [] { return QDateTime(QDate(2024, 2, 1), QTime(10, 15)); };
        logs->locale = QLocale(QLocale::German, QLocale::Germany);
        return logs;
    }

    // Each log kind has its own file name under the profile's data directory; the tests read and
    // write these files directly.
    QString path(LogKind kind) const { return profile.UserDataPath() + logFileName(kind); }

    // A log text of lines "<n>: xxxx..." of exactly lineChars characters plus CR LF.
    static QStringList linesOf(int count, int lineChars, QChar fill = u'x')
    {
        QStringList lines;
        for (int i = 0; i < count; ++i) {
            QString line = QString::number(i) + u':';
            // The number, a colon and the fill add up to exactly lineChars, e.g. "699:" plus 94
            // fill characters is 98; with CR LF each line takes lineChars + 2.
            lines << line + QString(lineChars - line.size(), fill);
        }
        return lines;
    }

    // Declared before profile so it is built first and its path exists when profile is constructed
    // from it.
    QTemporaryDir dir;
    Profile profile;
};

// Pins the date format every other expectation here depends on.
TEST_F(TransferLogTest, DateColumnIsTheLocalesShortForm)
{
    // The table below relies on this form of the German short date.
    EXPECT_EQ(logDate(QDateTime(QDate(2024, 2, 1), QTime(10, 15)), QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("01.02.24 10:15"));
}

TEST_F(TransferLogTest, EntriesHaveTheirLineFormats)
{
    struct Case
    {
        const char *what;
        LogKind kind;
        std::function<void(TransferLogs &)> write;
        QString line;
    };
    // One rule for the filter cases; its number and description appear in the rule line format.
    const FilterLogRule rule{.number = 3, .description = QStringLiteral("Betreff enthält Angebot")};
    // The transfer and server format is two blanks, the date, the name padded to 15 and a blank,
    // then the text; "Privat" gets 9 blanks of padding plus the separator. A name of one blank
    // writes an empty separator line. Filter entries without a rule, or with an empty name, end in
    // a trailing blank.
    const QList<Case> cases = {
        {"account and text", LogKind::Transfer, [](TransferLogs &l) { l.WriteTransferLog("Privat", "Mail 3"); },
         QStringLiteral("  01.02.24 10:15 Privat          Mail 3")},
        {"a name longer than 15 is not cut", LogKind::Transfer,
         [](TransferLogs &l) { l.WriteTransferLog("Geschäftskonto Nord", "Mail 1"); },
         QStringLiteral("  01.02.24 10:15 Geschäftskonto Nord Mail 1")},
        {"run marker with a blank as text", LogKind::Transfer,
         [](TransferLogs &l) { l.WriteTransferLog(kReceiveStart, " "); },
         QStringLiteral("  01.02.24 10:15 Start Empfang -----------------------------  ")},
        {"a blank as name is a separator", LogKind::Transfer, [](TransferLogs &l) { l.WriteTransferLog(" ", "egal"); },
         QString()},
        {"command sent", LogKind::Server, [](TransferLogs &l) { l.WriteServerLog(kPop3Sent, "USER anna"); },
         QStringLiteral("  01.02.24 10:15 POP3>           USER anna")},
        {"reply received", LogKind::Server,
         [](TransferLogs &l) { l.WriteServerLog(kSmtpReceived, "250 2.0.0 Ok: queued"); },
         QStringLiteral("  01.02.24 10:15 SMTP<           250 2.0.0 Ok: queued")},
        {"a password that a client left in is masked", LogKind::Server,
         [](TransferLogs &l) { l.WriteServerLog(kPop3Sent, "PASS geheim"); },
         QStringLiteral("  01.02.24 10:15 POP3>           PASS XXX")},
        {"an initial AUTH response is masked", LogKind::Server,
         [](TransferLogs &l) { l.WriteServerLog(kSmtpSent, "AUTH PLAIN AGFubmEAZ2VoZWlt"); },
         QStringLiteral("  01.02.24 10:15 SMTP>           AUTH PLAIN XXX")},
        {"rule entry", LogKind::Filter, [&](TransferLogs &l) { l.WriteFilterLog(rule, "Privat", "verschoben"); },
         QStringLiteral("  01.02.24 10:15 Privat          Regel 3 Betreff enthält Angebot verschoben")},
        {"junk entry: the other format with a trailing blank", LogKind::Filter,
         [](TransferLogs &l) { l.WriteFilterLog(std::nullopt, "Privat", "Junk in Ordner \"Gelöschte Mails\""); },
         QStringLiteral("  01.02.24 10:15 Privat          Junk in Ordner \"Gelöschte Mails\" ")},
        {"a rule without a name uses the other format", LogKind::Filter,
         [&](TransferLogs &l) { l.WriteFilterLog(rule, "", "HEADER:"); },
         QStringLiteral("  01.02.24 10:15                 HEADER: ")},
        {"filter separator", LogKind::Filter, [&](TransferLogs &l) { l.WriteFilterLog(rule, " ", "x"); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Freeing the previous case's logs saved them; without removing the files the next log
        // would load those lines and hold more than one.
        for (LogKind kind : {LogKind::Transfer, LogKind::Server, LogKind::Filter})
            QFile::remove(path(kind)); // the previous case's logs were saved when freed
        auto logs = makeLogs();
        c.write(*logs);
        // existing() returns null when the log was never created, so a non-null value shows the
        // write created it.
        TProtocol *log = logs->existing(c.kind);
        ASSERT_NE(log, nullptr);
        ASSERT_EQ(log->lines().size(), 1);
        EXPECT_EQ(log->lines().front(), c.line);
        // A fresh entry marks the log as changed, so Close or destruction will save it.
        EXPECT_TRUE(log->isDirty());
    }
}

TEST_F(TransferLogTest, LongDateIsNotCut)
{
    // The date column is written as given and never cut or padded; only the name is padded to 15.
    EXPECT_EQ(formatLogLine(QStringLiteral("Donnerstag, 1. Februar 2024"), QStringLiteral("System"), QStringLiteral("x")),
              QStringLiteral("Donnerstag, 1. Februar 2024 System          x"));
}

TEST_F(TransferLogTest, EachLogIsWrittenOnlyUnderItsSwitch)
{
    // With every switch off, no write creates any log object at all.
    auto logs = makeLogs({.Protokoll = false, .ProtocolCmdResults = false, .FilterProtocol = false});
    logs->WriteTransferLog("Privat", "Mail 3");
    logs->WriteServerLog(kPop3Sent, "STAT");
    logs->WriteFilterLog(std::nullopt, "Privat", "Junk");
    for (LogKind kind : {LogKind::Transfer, LogKind::Server, LogKind::Filter})
        EXPECT_EQ(logs->existing(kind), nullptr) << logFileName(kind).toStdString();

    // Switches are read at each write, so changing them on live logs takes effect at once.
    logs->switches.ProtocolCmdResults = true;
    logs->WriteServerLog(kPop3Sent, "STAT");
    EXPECT_EQ(logs->existing(LogKind::Transfer), nullptr);
    ASSERT_NE(logs->existing(LogKind::Server), nullptr);
    EXPECT_EQ(logs->existing(LogKind::Server)->lines().size(), 1);

    // An empty name writes nothing but still marks the log.
    logs->switches.Protokoll = true;
    // The empty name adds no line, yet the log is created and marked changed, so it would be
    // saved.
    logs->WriteTransferLog("", "nichts");
    ASSERT_NE(logs->existing(LogKind::Transfer), nullptr);
    EXPECT_TRUE(logs->existing(LogKind::Transfer)->lines().isEmpty());
    EXPECT_TRUE(logs->existing(LogKind::Transfer)->isDirty());
}

// logSwitchesFrom copies each setting into its switch one to one; mixed values show that no two
// switches are crossed.
TEST_F(TransferLogTest, SwitchesComeFromTheSettings)
{
    UserSettings settings;
    settings.Protokoll = false;
    settings.ProtocolCmdResults = true;
    settings.FilterProtocol = false;
    const LogSwitches s = logSwitchesFrom(settings);
    EXPECT_FALSE(s.Protokoll);
    EXPECT_TRUE(s.ProtocolCmdResults);
    EXPECT_FALSE(s.FilterProtocol);
}

TEST_F(TransferLogTest, LogsGrowAcrossRunsWithCrLfLinesOwnerOnly)
{
    // An existing file from an earlier run; new entries must be appended to it, not replace it.
    writeFile(path(LogKind::Transfer), "  01.01.24 09:00 Privat          alt\r\n");
    {
        auto logs = makeLogs();
        // A blank name writes the empty separator line, which shows up below as "\r\n" right after
        // the old line.
        logs->WriteTransferLog(" ", " ");
        logs->WriteTransferLog("Privat", QStringLiteral("Grüße"));
        // Three lines: the old one loaded from the file, the separator and the new entry.
        EXPECT_EQ(logs->log(LogKind::Transfer).lines().size(), 3) << "the file's line was loaded first";
        ASSERT_TRUE(logs->Close());
        EXPECT_EQ(logs->existing(LogKind::Transfer), nullptr) << "closing frees the logs";
    }
    // Lines are written with CR LF and the text as UTF-8; the old line is kept unchanged in front.
    const QByteArray expected = QByteArray("  01.01.24 09:00 Privat          alt\r\n\r\n") + "  01.02.24 10:15 Privat          "
        + QStringLiteral("Grüße").toUtf8() + "\r\n";
    EXPECT_EQ(readFile(path(LogKind::Transfer)), expected);
    // The bits for the current user are masked out because they follow from the owner bits; what
    // remains must be owner read and write only, with no group or other rights.
    EXPECT_EQ(QFileInfo(path(LogKind::Transfer)).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(QFile::exists(path(LogKind::Server))) << "an unused log writes no file";

    // A file of an older Windows profile (Windows-1252) is read as such.
    writeFile(path(LogKind::Filter), "  01.01.24 09:00 Privat          Regel 1 M\xfc\x6cl x\r\n");
    // The file holds bytes that are not valid UTF-8, and loading must still turn them into the
    // expected text rather than fail or drop them.
    auto logs = makeLogs();
    EXPECT_EQ(logs->log(LogKind::Filter).lines(),
              QStringList{QStringLiteral("  01.01.24 09:00 Privat          Regel 1 Müll x")});
}

TEST_F(TransferLogTest, SaveWritesOnlyTheLastCharacters)
{
    struct Case
    {
        const char *what;
        QStringList lines;
    };
    // "exactly the limit" is 512 lines of 126 characters plus CR LF, 512 × 128 = 65536 characters;
    // the other cases lie above it, with characters of two and four UTF-8 bytes.
    const QList<Case> cases = {
        // 700 lines of 98 characters and CR LF: 70000 characters.
        {"plain text of 70000 characters", linesOf(700, 98)},
        {"exactly the limit", linesOf(512, 126)},
        {"two-byte characters", linesOf(700, 98, QChar(u'ü'))},
        // Characters outside the basic plane take two UTF-16 units and four UTF-8 bytes.
        {"four-byte characters", [] {
             QStringList lines;
             for (int i = 0; i < 2000; ++i)
                 lines << QString::number(i) + QString(40, u'x').replace(u'x', QStringLiteral("😀"));
             return lines;
         }()},
        // A long run: far more than the log keeps, lines of both widths mixed.
        {"a run of 3 MB", [] {
             QStringList lines;
             for (int i = 0; i < 30000; ++i)
                 lines << QString::number(i) + (i % 3 ? QString(90, u'a') : QString(45, u'x').replace(u'x', QStringLiteral("😀")));
             return lines;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path(LogKind::Server));
        QString whole;
        for (const QString &line : c.lines)
            whole += line + QStringLiteral("\r\n");
        const QList<uint> chars = whole.toUcs4();
        // The expected file content: the last kLogMaxChars code points, or the whole text when it
        // is shorter (qMax keeps the start at 0).
        const QList<uint> tail = chars.mid(qMax<qsizetype>(0, chars.size() - kLogMaxChars));

        auto logs = makeLogs();
        TProtocol &log = logs->log(LogKind::Server);
        for (const QString &line : c.lines)
            log.addLine(line);
        // A long run does not keep every line in memory.
        qsizetype kept = 0;
        // Counts UTF-16 units plus 2 per line end of what the log still holds; for the 3 MB run
        // this must stay near the limit, so old lines are dropped while lines are added, not only
        // at save.
        for (const QString &line : log.lines())
            kept += line.size() + 2;
        EXPECT_LE(kept, 4 * kLogMaxChars + 200);
        ASSERT_TRUE(log.SaveLog()) << log.lastError().toStdString();
        const QByteArray bytes = readFile(path(LogKind::Server));
        // The cut must fall between characters, so the saved bytes are still valid UTF-8 even with
        // four-byte characters at the cut.
        EXPECT_TRUE(isValidUtf8(bytes));
        const QString written = QString::fromUtf8(bytes);
        // Checked in code points: the limit counts characters, not bytes and not UTF-16 units.
        EXPECT_EQ(codePoints(written), qMin<qsizetype>(chars.size(), kLogMaxChars));
        // Equal length is not enough; the content must be exactly the tail of the whole text.
        EXPECT_TRUE(written.toUcs4() == tail) << "not the last characters of the text";
        // A successful save clears the changed mark.
        EXPECT_FALSE(log.isDirty());
    }
}

TEST_F(TransferLogTest, CutNeverSplitsACharacter)
{
    struct Case
    {
        QString text;
        qsizetype max;
        QString expected;
    };
    // max counts code points from the end; "ab😀c" with 2 keeps "😀c" whole, with 3 "b😀c", and a
    // single emoji with max 1 stays whole rather than being split into halves.
    const QList<Case> cases = {
        {QStringLiteral("abcdef"), 4, QStringLiteral("cdef")},
        {QStringLiteral("abc"), 4, QStringLiteral("abc")},
        {QStringLiteral("ab😀c"), 2, QStringLiteral("😀c")},
        {QStringLiteral("ab😀c"), 3, QStringLiteral("b😀c")},
        {QStringLiteral("😀😀😀"), 2, QStringLiteral("😀😀")},
        {QStringLiteral("😀"), 1, QStringLiteral("😀")},
        {QStringLiteral("äöü"), 2, QStringLiteral("öü")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cutLogText(c.text, c.max), c.expected) << c.text.toStdString() << " / " << c.max;
}

// The viewer's save replaces the log's lines with the edited text, the "Mail 1" entry included,
// and writes it whole even above the limit; only the next normal save cuts it.
TEST_F(TransferLogTest, ViewerSaveWritesTheEditedTextWholeAndTheNextEntryCutsIt)
{
    auto logs = makeLogs();
    logs->WriteTransferLog("Privat", "Mail 1");
    TProtocol &log = logs->log(LogKind::Transfer);

    // The editor hands its text with LF line ends; 70000 characters with CR LF.
    const QStringList edited = linesOf(700, 98);
    // The editor's LF line ends become CR LF in the file; the text is 700 lines of 100 characters,
    // 70000 in all.
    ASSERT_TRUE(log.SaveEditedText(edited.join(u'\n') + u'\n')) << log.lastError().toStdString();
    const QByteArray whole = (edited.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    EXPECT_EQ(readFile(path(LogKind::Transfer)), whole) << "the edited text is written whole, not cut";
    EXPECT_EQ(log.lines(), edited);
    EXPECT_FALSE(log.isDirty());
    ASSERT_TRUE(log.SaveLog());
    // The log is no longer marked as changed, so a plain SaveLog leaves the uncut file as it is.
    EXPECT_EQ(readFile(path(LogKind::Transfer)), whole) << "no new entry: nothing is written again";

    // A new entry marks the log again; Close then saves it and applies the cut.
    logs->WriteTransferLog("Privat", "Mail 2");
    ASSERT_TRUE(logs->Close());
    const QByteArray after = readFile(path(LogKind::Transfer));
    // All characters here are ASCII, so the byte count equals the character count and must be
    // exactly the limit.
    EXPECT_EQ(after.size(), kLogMaxChars);
    EXPECT_TRUE(after.endsWith(edited.last().toUtf8() + "\r\n  01.02.24 10:15 Privat          Mail 2\r\n"))
        << after.right(80).toStdString();
    // The cut file is the tail of the edited text followed by the new entry; nothing in between is
    // lost or reordered.
    EXPECT_TRUE(((whole + "  01.02.24 10:15 Privat          Mail 2\r\n").endsWith(after)));
}

TEST_F(TransferLogTest, ViewerSaveKeepsATextWithoutFinalLineEnd)
{
    auto logs = makeLogs();
    TProtocol &log = logs->log(LogKind::Filter);
    // LF and CR LF both end lines; a text without a final line end is saved without one too.
    ASSERT_TRUE(log.SaveEditedText(QStringLiteral("eins\nzwei\r\ndrei")));
    EXPECT_EQ(readFile(path(LogKind::Filter)), QByteArray("eins\r\nzwei\r\ndrei"));
    EXPECT_EQ(log.lines(), (QStringList{"eins", "zwei", "drei"}));
}

// With Protokoll off, Close deletes all three files, even the server and filter logs whose own
// switches are on and which got entries.
TEST_F(TransferLogTest, ProtokollOffDeletesAllThreeFilesAtClose)
{
    for (LogKind kind : {LogKind::Transfer, LogKind::Server, LogKind::Filter})
        writeFile(path(kind), "alt\r\n");
    auto logs = makeLogs({.Protokoll = false, .ProtocolCmdResults = true, .FilterProtocol = true});
    logs->WriteServerLog(kSmtpSent, "QUIT");
    logs->WriteFilterLog(std::nullopt, "Privat", "Junk");
    ASSERT_TRUE(logs->Close()) << logs->lastError().toStdString();
    for (LogKind kind : {LogKind::Transfer, LogKind::Server, LogKind::Filter})
        EXPECT_FALSE(QFile::exists(path(kind))) << logFileName(kind).toStdString();
}

TEST_F(TransferLogTest, ProtokollOnSavesOnlyChangedLogsAtClose)
{
    writeFile(path(LogKind::Filter), "alt\r\n");
    auto logs = makeLogs();
    // log() loads the file for viewing but does not mark it changed, so Close leaves the file byte
    // for byte as it was.
    logs->log(LogKind::Filter); // viewed, not written
    logs->WriteServerLog(kPop3Received, "+OK");
    ASSERT_TRUE(logs->Close());
    EXPECT_EQ(readFile(path(LogKind::Filter)), QByteArray("alt\r\n"));
    EXPECT_EQ(readFile(path(LogKind::Server)), QByteArray("  01.02.24 10:15 POP3<           +OK\r\n"));
    // The transfer log was never created, so no file appears for it.
    EXPECT_FALSE(QFile::exists(path(LogKind::Transfer)));
}

// Destroying the logs without Close saves them like Close does.
TEST_F(TransferLogTest, DestroyingTheLogsSavesThem)
{
    {
        auto logs = makeLogs();
        logs->WriteTransferLog("System", "Ende");
    }
    EXPECT_EQ(readFile(path(LogKind::Transfer)), QByteArray("  01.02.24 10:15 System          Ende\r\n"));
}

TEST_F(TransferLogTest, UnreadableLogIsNotOverwritten)
{
    writeFile(path(LogKind::Transfer), "alt\r\n");
    auto logs = makeLogs();
    {
        // The entry below is written while the file cannot be read, so loading it fails. Once the
        // scope ends the file is readable again, as the final readFile shows.
        test::ReadDenied denied(path(LogKind::Transfer));
        if (!denied.active())
            GTEST_SKIP() << "file permissions cannot be enforced here";
        logs->WriteTransferLog("Privat", "neu");
    }
    TProtocol &log = logs->log(LogKind::Transfer);
    // The failed load is remembered, and saving is refused so the old content is not replaced by
    // the new lines alone.
    EXPECT_TRUE(log.loadFailed());
    EXPECT_FALSE(log.SaveLog());
    EXPECT_FALSE(log.lastError().isEmpty());
    // Close reports the failed save too.
    EXPECT_FALSE(logs->Close());
    EXPECT_EQ(readFile(path(LogKind::Transfer)), QByteArray("alt\r\n"));
}

TEST_F(TransferLogTest, FreeFunctionsWriteToTheCurrentLogs)
{
    WriteTransferLog("Privat", "ohne Protokoll"); // no current logs: nothing happens
    auto logs = makeLogs();
    // The free functions write to whatever logs are registered as current.
    TransferLogs::setCurrent(logs.get());
    WriteTransferLog("Privat", "Mail 3");
    WriteServerLog(kPop3Sent, "QUIT");
    WriteFilterLog(std::nullopt, "Privat", "Junk");
    for (LogKind kind : {LogKind::Transfer, LogKind::Server, LogKind::Filter}) {
        ASSERT_NE(logs->existing(kind), nullptr);
        EXPECT_EQ(logs->existing(kind)->lines().size(), 1);
    }
    // Destroying the logs removes their registration, so the free functions do nothing again
    // instead of reaching freed logs.
    logs.reset();
    EXPECT_EQ(TransferLogs::current(), nullptr) << "destroyed logs are no longer current";
}

} // namespace
