/*
 * Tests how one user's settings move between a record and an INI file. The file holds one section
 * named after the user and further sections such as Backup, News and Spell. A SettingsStore is
 * built from a file path and that user's section name. load turns it into a UserSettings record,
 * and LoadSpellSettings adds the Spell group with a default language index. SaveUserSettings
 * writes only when a value differs and clears Changed on success. The tests cover defaults,
 * writing back, range clamping, date forms, refused line breaks, typed single values, an
 * unreadable path, key lookup and per-key parsing.
 */
#include "SettingsFixture.h"

#include <QDir>

#include <climits>
#include <functional>

using namespace tarvio;

namespace {

using UserSettingsTest = SettingsFixture;

// Gives one "name=value" line per field in UserSettingFields order. SettingDisplayName adds a
// "[Section] " prefix for keys outside the user's section, as kFreshDefaults shows. Comparing two
// dumps names the key that differs, which a plain record comparison would not.
QStringList dumpLines(const SettingsStore &store, const UserSettings &settings)
{
    QStringList lines;
    for (const SettingField &field : UserSettingFields())
        lines << SettingDisplayName(store, field) + u'=' + SettingValueText(settings, field);
    return lines;
}

// Every stored key with its default, in record order, for a user without a file.
const QStringList kFreshDefaults = {
    "Strip Sign=1", "Word Wrap=1", "Ignore Not Open Atttach=0", "WhiteList With Book=0", "No Preview=0",
    "Activate Interval=0", "Interval=14", "Start Receipt=0", "Sound Entrance=1",
    "SoundFile=/opt/tarvio/sound/erinner.wav", "Post Entrance=1", "Test Online=1", "DFU Disconnect=0",
    "Send Copy=1", "Ask Delete=1", "SortFirst=1", "Receiver Save=0", "Compress=0", "Compress Size=10",
    "Gridlines=1", "Header=1", "Mark Nodes=1", "Empty Delete Node=0", "MinimizeToTray=0", "Protokoll=1",
    "Activate Line Length=1", "Line Length=78", "Localname Helo=MyHost", "History To=1",
    "History Ignore Case=1", "History AutoFind=1", "History Delay=500", "History Max Count=20",
    "First Show Plain=0", "Send Plain Mimetyp Index=1", "Send Html Mimetyp Index=0", "Sendformat Index=0",
    "Receipt Recipient=0", "Subject=1", "Activate First Mail=1", "One Address=0", "Filter=1",
    "Filter Protocol=1", "Filter JunkList=0", "Filter JunkList Delete=0", "Avail ReplyTo=1", "Body Lines=5",
    "Sign Mail Read=1", "Sign Mail Read Ticks=4", "Choose Accounts=0", "Global Address Book=0",
    "Check Update=1", "WebBugs Ignore=1", "WebBugs Balloon=1", "XP Style=1", "Delete After Days=0",
    "Delete Days=7", "HTML Image=0", "Image Need Cache=1", "Note Color=-2147483643", "Note Symbol=0",
    "Note Viewstyle=0", "Show Quoted=1", "TimeOut=60", "Show Tips=1", "CodeError Info=1",
    "Activate Contact=1", "Contact Group=", "Path Insert Text=/home/anna/Dokumente",
    "Path Save Attach=/home/anna/Dokumente", "Sort Addr Column=0", "Sort Addr Direction=1",
    "Sort Addr Column Contact=0", "Sort Addr Direction Connect=1", "Sort Addr Column To=0",
    "Sort Addr Direction To=1", "Show TrayTooltip=1", "Automatic Receive Headers=0", "Latching=0",
    "Latching Minutes=10", "Protocol CmdResults=0", "CA File=", "Reply TimeOut=60", "[Backup] Backup After Days=28", "[Backup] Backup Ask=1",
    "[Backup] BackUp Next Date=2025-04-11T09:26:53",
    "[Backup] BackUp Dir=/home/anna/.local/share/Tarvio/Mails/Tarvio Backup", "[News] News Save Local=1",
    "[News] News Max Read=300", "Show BCC=0", "Check Lost Folders=1", "No SendReceive Window=0",
    "Show Only Mailname=1", "[Spell] Spellertype=-1", "[Spell] Finish Dialog=1",
    "[Spell] Speller Language Index=3",
};

// With no file on disk, every field must come back at its default. Loading must not mark the
// record as changed or create the file.
TEST_F(UserSettingsTest, FreshUserGetsEveryDefaultAndNothingIsWritten)
{
    const SettingsStore store(path(), QStringLiteral("Hauptbenutzer"));
    UserSettings settings = load(store);
    // The third argument is the default Speller Language Index, which is why the last expected
    // line reads 3.
    LoadSpellSettings(store, settings, 3);
    EXPECT_EQ(dumpLines(store, settings), kFreshDefaults);
    EXPECT_FALSE(settings.Changed);
    // The value lies Backup After Days (28) ahead of the fixture's clock, with the milliseconds
    // dropped.
    EXPECT_EQ(settings.BackupNextDate, QDateTime(QDate(2025, 4, 11), QTime(9, 26, 53))) << "28 days ahead, whole seconds";
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(UserSettingsTest, SaveRewritesOnlyWhenSomethingDiffers)
{
    {
        SettingsStore store(path(), QStringLiteral("Hauptbenutzer"));
        UserSettings settings = load(store);
        // Changed is set by hand because SaveUserSettings looks at it, and a successful save must
        // clear it again.
        settings.Changed = true;
        ASSERT_TRUE(SaveUserSettings(store, settings));
        EXPECT_FALSE(settings.Changed);
    }
    // Every stored field but the read-only one and the spell group is in the file.
    const SettingsStore written(path(), QStringLiteral("Hauptbenutzer"));
    for (const SettingField &field : UserSettingFields()) {
        // A field is expected on disk only if it is in the Record group and flagged writtenBySave.
        // This leaves out the Spell group, which SaveSpellSettings writes, and the read-only Check
        // Lost Folders.
        const bool expected = field.group == SettingField::Group::Record && field.writtenBySave;
        EXPECT_EQ(written.file().valueExists(written.sectionName(field.section), field.keyName()), expected) << field.key;
    }

    const QByteArray before = fileBytes();
    // The test keeps the timestamp that ageFile returns. If the next save rewrote the file,
    // lastModified would no longer match it.
    const QDateTime aged = ageFile();
    {
        SettingsStore store(path(), QStringLiteral("Hauptbenutzer"));
        UserSettings settings = load(store);
        // Changed is true but every value equals the file, so the save must compare first and
        // leave the file untouched.
        settings.Changed = true;
        ASSERT_TRUE(SaveUserSettings(store, settings));
    }
    EXPECT_EQ(QFileInfo(path()).lastModified(), aged) << "the same values do not rewrite the file";
    EXPECT_EQ(fileBytes(), before);

    SettingsStore store(path(), QStringLiteral("Hauptbenutzer"));
    UserSettings settings = load(store);
    // One differing value is enough for a rewrite, and the new pair must appear as a whole
    // LF-ended line.
    settings.Interval = 30;
    settings.Changed = true;
    ASSERT_TRUE(SaveUserSettings(store, settings));
    EXPECT_NE(QFileInfo(path()).lastModified(), aged);
    EXPECT_TRUE(fileBytes().contains("\nInterval=30\n"));
    // Reading the rewritten file through a new store must give back exactly the saved record.
    EXPECT_EQ(load(SettingsStore(path(), QStringLiteral("Hauptbenutzer"))), settings);
}

// A file as the Windows program and a hand edit leave it: CRLF, Windows-1252, keys in
// odd case, blanks around "=", garbage in numbers, a boolean and the date.
TEST_F(UserSettingsTest, WindowsStyleFileLoadsAndSurvivesASave)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARVIO_FIXTURES_DIR "/settings/options.ini"), path()));
    // QFile::copy carries over the source's permissions, so the copy is made writable for the save
    // further down.
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    SettingsStore store(path(), QStringLiteral("hauptbenutzer"));
    UserSettings loaded = load(store);
    LoadSpellSettings(store, loaded, 2);

    // The expected record starts from the defaults and changes only what the fixture file sets.
    UserSettings expected = DefaultUserSettings(environment());
    expected.StripSign = false;
    expected.WordWrap = false;
    expected.Interval = 1;                     // 0 minutes is raised to 1
    expected.LineLength = 72;
    expected.LocalnameHelo = QStringLiteral("MyHost"); // contained a blank
    expected.ContactGroup = QStringLiteral("Büro");
    expected.HistoryDelay = 256;               // "0x100"
    // A value above the cap comes back as INT_MAX / 1000 = 2147483.
    expected.SignMailReadTicks = INT_MAX / 1000;
    expected.NoteColor = clBtnFace;
    expected.NoteSymbol = 0;                   // 7 is no symbol
    expected.SendPlainMimetypIndex = 2;
    expected.SortAddrDirection = false;
    expected.TimeOut = 0;
    // Capped at INT_MAX / 60000 = 35791 minutes.
    expected.LatchingMinutes = INT_MAX / 60000;
    expected.CheckLostFolders = false;
    expected.PathSaveAttach = QStringLiteral("C:\\Dokumente und Einstellungen\\Jörg\\Eigene Dateien");
    expected.BackupAfterDays = 7;
    expected.BackupDir = QStringLiteral("D:\\Sicherung");
    expected.NewsSaveLocal = false;
    expected.Spellertype = 1;
    expected.FinishDialog = false;
    expected.SpellerLanguageIndex = 2;
    // Comparing the dumps first shows the differing key by name; the next line then checks that
    // the records are equal.
    EXPECT_EQ(dumpLines(store, loaded), dumpLines(store, expected));
    EXPECT_EQ(loaded, expected);

    loaded.Changed = true;
    // SaveUserSettings leaves out the Spell group, so SaveSpellSettings must also run for that
    // group to reach the file.
    ASSERT_TRUE(SaveUserSettings(store, loaded));
    ASSERT_TRUE(SaveSpellSettings(store, loaded));
    SettingsStore again(path(), QStringLiteral("Hauptbenutzer"));
    UserSettings reloaded = load(again);
    // The default of 0 here must not win, because the file now holds index 2.
    LoadSpellSettings(again, reloaded, 0);
    EXPECT_EQ(reloaded, loaded);

    // The file keeps what the record does not hold, and each key once.
    EXPECT_EQ(again.ReadSetting(QStringLiteral("Build Info"), QString()), QStringLiteral("1.2.0.40"));
    // A key the record does not hold survives the rewrite unchanged, even when its content is
    // malformed.
    EXPECT_EQ(again.ReadSetting(QStringLiteral("Columns"), QString()), QStringLiteral("120,abc,80"));
    EXPECT_EQ(again.file().readString(QStringLiteral("Font"), QStringLiteral("FontStr")),
              QStringLiteral("-16777208 -13 0 96 10 ynnn Courier New"));
    EXPECT_FALSE(again.file().readBool(again.userSection(), QStringLiteral("Check Lost Folders"), true))
        << "read only: the program never writes it";
    const QString text = QString::fromUtf8(fileBytes());
    // The key stored in odd case is replaced where it stands, not written a second time under the
    // record's spelling.
    EXPECT_EQ(text.count(QStringLiteral("strip sign="), Qt::CaseInsensitive), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("BackUp Next Date=2025-04-11T09:26:53")));
}

TEST_F(UserSettingsTest, NumbersAreBroughtIntoTheirRange)
{
    struct Case
    {
        const char *line; // in the user's section unless it names its own
        // A std::function can be built from a pointer to a data member: calling it with a record
        // returns that member, so one table serves fields of every name.
        std::function<int(const UserSettings &)> get;
        int expected;
    } cases[] = {
        {"Interval=0", &UserSettings::Interval, 1},
        {"Interval=-30", &UserSettings::Interval, 1},
        {"Interval=99999999", &UserSettings::Interval, INT_MAX / 60000},
        {"Interval=2147483648", &UserSettings::Interval, 14}, // no int: the default
        {"Interval=14abc", &UserSettings::Interval, 14},
        {"Latching Minutes=0", &UserSettings::LatchingMinutes, 1},
        {"Sign Mail Read Ticks=-1", &UserSettings::SignMailReadTicks, 0},
        {"TimeOut=2147483647", &UserSettings::TimeOut, INT_MAX / 1000},
        {"Compress Size=5000", &UserSettings::CompressSize, INT_MAX / (1024 * 1024)},
        {"Line Length=0", &UserSettings::LineLength, 1},
        {"Line Length=5000", &UserSettings::LineLength, 998},
        {"Send Html Mimetyp Index=5", &UserSettings::SendHtmlMimetypIndex, 0},
        {"Sendformat Index=-1", &UserSettings::SendformatIndex, 0},
        {"Note Viewstyle=4", &UserSettings::NoteViewstyle, 0},
        {"Delete Days=-3", &UserSettings::DeleteDays, 0},
        {"Body Lines=-1", &UserSettings::BodyLines, 0},
        {"Note Color=255", &UserSettings::NoteColor, 255},
        {"[Backup]\nBackup After Days=-7", &UserSettings::BackupAfterDays, -1},
        {"[Backup]\nBackup After Days=1", &UserSettings::BackupAfterDays, 1},
    };
    for (const Case &c : cases) {
        QByteArray line(c.line);
        // A case that starts with "[" carries its own section header; any other case is put under
        // the user's section. Each case rewrites the whole file, so no value carries over into the
        // next case.
        writeFile(line.startsWith('[') ? line + '\n' : "[Hauptbenutzer]\n" + line + '\n');
        const UserSettings settings = load(SettingsStore(path(), QStringLiteral("Hauptbenutzer")));
        EXPECT_EQ(c.get(settings), c.expected) << c.line;
    }
    // The largest interval still fits a millisecond timer.
    EXPECT_GT(qint64(INT_MAX / 60000) * 60000, qint64(INT_MAX) - 60000);
}

// A date in day.month.year form with hours and minutes loads correctly, and saving writes it back
// in ISO form with seconds added.
TEST_F(UserSettingsTest, OlderDateFormIsReadAndWrittenBackAsIso)
{
    writeFile("[Backup]\r\nBackUp Next Date=31.12.2024 18:30\r\n");
    SettingsStore store(path(), QStringLiteral("Hauptbenutzer"));
    UserSettings settings = load(store);
    EXPECT_EQ(settings.BackupNextDate, QDateTime(QDate(2024, 12, 31), QTime(18, 30)));
    settings.Changed = true;
    ASSERT_TRUE(SaveUserSettings(store, settings));
    EXPECT_TRUE(fileBytes().contains("BackUp Next Date=2024-12-31T18:30:00"));
    // Reading the ISO text back gives the same instant, so the date does not shift from one start
    // to the next.
    EXPECT_EQ(load(SettingsStore(path(), QStringLiteral("Hauptbenutzer"))).BackupNextDate, settings.BackupNextDate)
        << "the date stays where it was at every start";
}

// TextToDateTime accepts an ISO date with "T", with a blank or alone, and turns a trailing "Z"
// into local time. It also accepts the dotted day-first form with one-digit fields and surrounding
// blanks. It refuses empty text, words, impossible days or hours, slash order, two-digit years and
// trailing text.
TEST(SettingsDates, ReadsIsoAndGermanForms)
{
    const QDate d(2024, 12, 31);
    struct Case
    {
        const char *text;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"2024-12-31T18:30:05", QDateTime(d, QTime(18, 30, 5))},
        {"2024-12-31 18:30", QDateTime(d, QTime(18, 30))},
        {"2024-12-31", QDateTime(d, QTime(0, 0))},
        {"2024-12-31T17:30:05Z", QDateTime(d, QTime(17, 30, 5), Qt::UTC).toLocalTime()},
        {" 31.12.2024 ", QDateTime(d, QTime(0, 0))},
        {"31.12.2024 18:30", QDateTime(d, QTime(18, 30))},
        {"1.2.2025 7:05:09", QDateTime(QDate(2025, 2, 1), QTime(7, 5, 9))},
        {"", std::nullopt},
        {"heute", std::nullopt},
        {"31.13.2024", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"31.12.2024 25:00", std::nullopt},
        {"2024-12-31T24:30:00", std::nullopt},
        {"12/31/2024", std::nullopt},
        {"31.12.24", std::nullopt},
        {"2024-12-31T18:30:05 trailing", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto value = TextToDateTime(QString::fromLatin1(c.text));
        // ASSERT stops this case before *c.expected could be read from an empty optional.
        ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.text;
        if (value) {
            EXPECT_EQ(*value, *c.expected) << c.text;
        }
    }
    const QDateTime stamp(QDate(2025, 7, 1), QTime(23, 59, 58));
    // DateTimeToText writes whole seconds and no zone, and the result reads back to the same
    // value.
    EXPECT_EQ(DateTimeToText(stamp), QStringLiteral("2025-07-01T23:59:58"));
    EXPECT_EQ(TextToDateTime(DateTimeToText(stamp)), stamp);
}

// A value containing CR, LF or CRLF could start a new key line, so WriteSetting refuses it and the
// file stays byte for byte the same.
TEST_F(UserSettingsTest, LineBreaksAreRefusedAndCannotInjectKeys)
{
    writeFile("[Hauptbenutzer]\nInterval=20\n");
    SettingsStore store(path(), QStringLiteral("Hauptbenutzer"));
    const QByteArray before = fileBytes();
    for (const char *value : {"x\r\nInterval=1", "x\nInterval=1", "x\rInterval=1"})
        EXPECT_FALSE(store.WriteSetting(QStringLiteral("Contact Group"), value)) << value;
    EXPECT_EQ(fileBytes(), before);

    UserSettings settings = load(store);
    settings.ContactGroup = QStringLiteral("Freunde\n[Hauptbenutzer]\nInterval=1");
    settings.Changed = true;
    // One refused value makes the whole save fail. The reload below shows nothing was written:
    // Interval keeps 20 and Contact Group stays empty.
    EXPECT_FALSE(SaveUserSettings(store, settings));
    EXPECT_TRUE(settings.Changed) << "a save that failed is tried again later";
    const UserSettings reloaded = load(SettingsStore(path(), QStringLiteral("Hauptbenutzer")));
    EXPECT_EQ(reloaded.Interval, 20);
    EXPECT_EQ(reloaded.ContactGroup, QString());
}

// WriteSetting and ReadSetting take int, bool, QDateTime, QByteArray and QString, and each type is
// chosen from the default or value passed.
TEST_F(UserSettingsTest, TypedSingleValues)
{
    SettingsStore store(path(), QStringLiteral("Anna"));
    const QDateTime when(QDate(2025, 1, 2), QTime(3, 4, 5));
    const QByteArray bytes("\x00\x01\x7f\xff", 4);
    ASSERT_TRUE(store.WriteSetting(QStringLiteral("Splitter Folder"), 230));
    ASSERT_TRUE(store.WriteSetting(QStringLiteral("Header"), false));
    ASSERT_TRUE(store.WriteSetting(QStringLiteral("When"), when));
    ASSERT_TRUE(store.WriteSetting(QStringLiteral("Place Test"), bytes));
    // Texts that would lose their ends when read back are quoted.
    const QStringList texts = {QStringLiteral("  Büro "), QStringLiteral("\"zitiert\""), QStringLiteral("'a'"),
                               QStringLiteral("x=y ; z"), QString()};
    for (const QString &text : texts) {
        ASSERT_TRUE(store.WriteSetting(QStringLiteral("Text"), text));
        // Each text is read through a new store so that it comes from the file. The "dflt" default
        // shows that an empty string is stored, not lost.
        EXPECT_EQ(SettingsStore(path(), QStringLiteral("Anna")).ReadSetting(QStringLiteral("Text"), "dflt"), text);
    }

    // The section "ANNA" and the key "splitter folder" still find what was written under "Anna",
    // so sections and keys both match without regard to case.
    const SettingsStore again(path(), QStringLiteral("ANNA"));
    EXPECT_EQ(again.ReadSetting(QStringLiteral("splitter folder"), 0), 230);
    EXPECT_FALSE(again.ReadSetting(QStringLiteral("Header"), true));
    EXPECT_EQ(again.ReadSetting(QStringLiteral("When"), QDateTime()), when);
    EXPECT_EQ(again.ReadSetting(QStringLiteral("Place Test"), QByteArray()), bytes);
    EXPECT_EQ(again.ReadSetting(QStringLiteral("Missing"), "dflt"), QStringLiteral("dflt"));
    EXPECT_EQ(again.ReadSetting(QStringLiteral("Missing"), 7), 7);
    const QString text = QString::fromUtf8(fileBytes());
    EXPECT_TRUE(text.contains(QStringLiteral("Place Test=00017FFF\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("When=2025-01-02T03:04:05\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Header=0\n")));

    // Every failure to read gives the default; unsupported types are neither read nor written.
    writeFile("[Anna]\nPlace=0A1\nBad=XYZ1\nNum=12\n");
    SettingsStore bad(path(), QStringLiteral("Anna"));
    EXPECT_EQ(bad.ReadSetting(QStringLiteral("Place"), QByteArray("d")), QByteArray("d"));
    EXPECT_EQ(bad.ReadSetting(QStringLiteral("Bad"), QByteArray("d")), QByteArray("d"));
    EXPECT_EQ(bad.ReadSetting(QStringLiteral("Bad"), when), when);
    // A double is not a supported type, so ReadIniValue returns the default it was given.
    // WriteIniValue refuses both the double and the QStringList, leaving Num at 12.
    EXPECT_EQ(ReadIniValue(bad.file(), QStringLiteral("Anna"), QStringLiteral("Num"), QVariant(1.5)), QVariant(1.5));
    EXPECT_FALSE(WriteIniValue(bad.file(), QStringLiteral("Anna"), QStringLiteral("Num"), QVariant(2.5)));
    EXPECT_FALSE(WriteIniValue(bad.file(), QStringLiteral("Anna"), QStringLiteral("Num"), QStringList{"a"}));
    EXPECT_EQ(bad.ReadSetting(QStringLiteral("Num"), 0), 12);
}

// A directory at the file's path makes the store unreadable. Loading still gives the defaults, but
// every write fails and the directory stays in place.
TEST_F(UserSettingsTest, UnreadableFileIsNeverReplaced)
{
    ASSERT_TRUE(QDir().mkpath(path())); // a directory where the file should be
    SettingsStore store(path(), QStringLiteral("Hauptbenutzer"));
    EXPECT_FALSE(store.isReadable());
    UserSettings settings = load(store);
    EXPECT_EQ(settings.Interval, 14);
    settings.Changed = true;
    EXPECT_FALSE(SaveUserSettings(store, settings));
    EXPECT_FALSE(store.WriteSetting(QStringLiteral("Interval"), 3));
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

// FindSettingField matches keys without regard to case, with an optional "[Section]" prefix, with
// or without a blank, and the user's own section name also works as a prefix. A key under the
// wrong section, a key the record does not hold and an empty name all give nullptr.
TEST_F(UserSettingsTest, KeysAreFoundWithOrWithoutTheirSection)
{
    const SettingsStore store(path(), QStringLiteral("Hauptbenutzer"));
    struct Case
    {
        const char *name;
        const char *key; // nullptr: unknown
    } cases[] = {
        {"Interval", "Interval"},
        {"interval", "Interval"},
        {"[Backup] BackUp Next Date", "BackUp Next Date"},
        {"[backup]backup next date", "BackUp Next Date"},
        {"[Hauptbenutzer] Strip Sign", "Strip Sign"},
        {"[News] Backup Ask", nullptr},
        {"Build Info", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        const SettingField *field = FindSettingField(store, QString::fromLatin1(c.name));
        if (!c.key) {
            EXPECT_EQ(field, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(field, nullptr) << c.name;
        EXPECT_STREQ(field->key, c.key);
    }
}

// ParseSettingValue checks one text for one field, without any file, as the nonexistent path
// shows. It returns either the accepted QVariant or a non-empty message. Interval "0" is refused
// here, whereas loading raises 0 to 1.
TEST(SettingsValues, ParsingForOneKeyAtATime)
{
    const SettingsStore store(QStringLiteral("/nonexistent/options.ini"), QStringLiteral("Hauptbenutzer"));
    struct Case
    {
        const char *key;
        const char *text;
        std::optional<QVariant> accepted; // none: refused
    } cases[] = {
        {"Interval", "30", QVariant(30)},
        {"Interval", "0", std::nullopt},
        {"Interval", "dreißig", std::nullopt},
        {"Strip Sign", "0", QVariant(false)},
        {"Strip Sign", "ja", std::nullopt},
        {"BackUp Next Date", "31.12.2024", QVariant(QDateTime(QDate(2024, 12, 31), QTime(0, 0)))},
        {"BackUp Next Date", "bald", std::nullopt},
        {"Contact Group", "Büro", QVariant(QStringLiteral("Büro"))},
        {"Contact Group", "a\nb", std::nullopt},
        {"Localname Helo", "mail.example.org", QVariant(QStringLiteral("mail.example.org"))},
        {"Localname Helo", "mein rechner", std::nullopt},
        {"Backup After Days", "-1", QVariant(-1)},
        {"Spellertype", "2", std::nullopt},
    };
    for (const Case &c : cases) {
        const SettingField *field = FindSettingField(store, QString::fromLatin1(c.key));
        ASSERT_NE(field, nullptr) << c.key;
        const auto result = ParseSettingValue(*field, QString::fromUtf8(c.text));
        ASSERT_EQ(std::holds_alternative<QVariant>(result), c.accepted.has_value()) << c.key << " " << c.text;
        if (c.accepted)
            EXPECT_EQ(std::get<QVariant>(result), *c.accepted) << c.key;
        else
            EXPECT_FALSE(std::get<QString>(result).isEmpty());
    }
}

} // namespace
