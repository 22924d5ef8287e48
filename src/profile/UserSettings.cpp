/*
 * Binds each UserSettings member to a key and section of options.ini through one table of
 * SettingField entries, and builds loading, saving, lookup and text conversion on that table.
 * Loading starts from defaults derived from a SettingsEnvironment and reads every field of one
 * group through SettingsStore, bringing integers into their range. Saving writes every field of a
 * group whose writtenBySave is set and flushes the file once if anything changed. Record fields
 * and Spell fields are loaded and saved separately. The text functions give and parse the form a
 * user edits, with error messages in German.
 */
#include "profile/UserSettings.h"

#include "platform/SafePath.h"
#include "profile/Profile.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <climits>

namespace tarvio {

namespace {

// Timers count milliseconds in an int: minutes × 60000 and seconds × 1000 must fit.
constexpr int kMaxTimerMinutes = INT_MAX / 60000;
constexpr int kMaxTimerSeconds = INT_MAX / 1000;
// Megabytes × 1 MiB must fit in an int.
constexpr int kMaxMegabytes = INT_MAX / (1024 * 1024);
// Upper bound for the day counts Delete Days and Backup After Days.
constexpr int kMaxDays = 36500;
// The longest line a message may carry (RFC 5322).
constexpr int kMaxLineLength = 998;

// Greeting name used when the stored Localname Helo is empty or contains whitespace.
const QString kDefaultHelo = QStringLiteral("MyHost");

using U = UserSettings;
using S = SettingsSection;
using G = SettingField::Group;

// Table order is the order of writing on save and the order of search in FindSettingField, which
// returns the first entry whose key matches. Check Lost Folders is read on load but skipped by
// saves. The three Spell entries are skipped by the record functions and handled by
// LoadSpellSettings and SaveSpellSettings.
QList<SettingField> buildFields()
{
    return {
        {.section = S::User, .key = "Strip Sign", .member = &U::StripSign},
        {.section = S::User, .key = "Word Wrap", .member = &U::WordWrap},
        {.section = S::User, .key = "Ignore Not Open Atttach", .member = &U::IgnoreNotOpenAttach},
        {.section = S::User, .key = "WhiteList With Book", .member = &U::WhiteListWithBook},
        {.section = S::User, .key = "No Preview", .member = &U::NoPreview},
        {.section = S::User, .key = "Activate Interval", .member = &U::ActivateInterval},
        {.section = S::User, .key = "Interval", .member = &U::Interval, .minimum = 1, .maximum = kMaxTimerMinutes},
        {.section = S::User, .key = "Start Receipt", .member = &U::StartReceipt},
        {.section = S::User, .key = "Sound Entrance", .member = &U::SoundEntrance},
        {.section = S::User, .key = "SoundFile", .member = &U::SoundFile},
        {.section = S::User, .key = "Post Entrance", .member = &U::PostEntrance},
        {.section = S::User, .key = "Test Online", .member = &U::TestOnline},
        {.section = S::User, .key = "DFU Disconnect", .member = &U::DfuDisconnect},
        {.section = S::User, .key = "Send Copy", .member = &U::SendCopy},
        {.section = S::User, .key = "Ask Delete", .member = &U::AskDelete},
        {.section = S::User, .key = "SortFirst", .member = &U::SortFirst},
        {.section = S::User, .key = "Receiver Save", .member = &U::ReceiverSave},
        {.section = S::User, .key = "Compress", .member = &U::Compress},
        {.section = S::User, .key = "Compress Size", .member = &U::CompressSize, .minimum = 0, .maximum = kMaxMegabytes},
        {.section = S::User, .key = "Gridlines", .member = &U::Gridlines},
        {.section = S::User, .key = "Header", .member = &U::Header},
        {.section = S::User, .key = "Mark Nodes", .member = &U::MarkNodes},
        {.section = S::User, .key = "Empty Delete Node", .member = &U::EmptyDeleteNode},
        {.section = S::User, .key = "MinimizeToTray", .member = &U::MinimizeToTray},
        {.section = S::User, .key = "Protokoll", .member = &U::Protokoll},
        {.section = S::User, .key = "Activate Line Length", .member = &U::ActivateLineLength},
        {.section = S::User, .key = "Line Length", .member = &U::LineLength, .minimum = 1, .maximum = kMaxLineLength},
        {.section = S::User, .key = "Localname Helo", .member = &U::LocalnameHelo},
        {.section = S::User, .key = "History To", .member = &U::HistoryTo},
        {.section = S::User, .key = "History Ignore Case", .member = &U::HistoryIgnoreCase},
        {.section = S::User, .key = "History AutoFind", .member = &U::HistoryAutoFind},
        {.section = S::User, .key = "History Delay", .member = &U::HistoryDelay, .minimum = 0},
        {.section = S::User, .key = "History Max Count", .member = &U::HistoryMaxCount, .minimum = 0},
        {.section = S::User, .key = "First Show Plain", .member = &U::FirstShowPlain},
        {.section = S::User, .key = "Send Plain Mimetyp Index", .member = &U::SendPlainMimetypIndex, .minimum = 0, .maximum = 4, .defaultOutsideRange = true},
        {.section = S::User, .key = "Send Html Mimetyp Index", .member = &U::SendHtmlMimetypIndex, .minimum = 0, .maximum = 4, .defaultOutsideRange = true},
        {.section = S::User, .key = "Sendformat Index", .member = &U::SendformatIndex, .minimum = 0, .maximum = 1, .defaultOutsideRange = true},
        {.section = S::User, .key = "Receipt Recipient", .member = &U::ReceiptRecipient},
        {.section = S::User, .key = "Subject", .member = &U::Subject},
        {.section = S::User, .key = "Activate First Mail", .member = &U::ActivateFirstMail},
        {.section = S::User, .key = "One Address", .member = &U::OneAddress},
        {.section = S::User, .key = "Filter", .member = &U::Filter},
        {.section = S::User, .key = "Filter Protocol", .member = &U::FilterProtocol},
        {.section = S::User, .key = "Filter JunkList", .member = &U::FilterJunkList},
        {.section = S::User, .key = "Filter JunkList Delete", .member = &U::FilterJunkListDelete},
        {.section = S::User, .key = "Avail ReplyTo", .member = &U::AvailReplyTo},
        {.section = S::User, .key = "Body Lines", .member = &U::BodyLines, .minimum = 0},
        {.section = S::User, .key = "Sign Mail Read", .member = &U::SignMailRead},
        {.section = S::User, .key = "Sign Mail Read Ticks", .member = &U::SignMailReadTicks, .minimum = 0, .maximum = kMaxTimerSeconds},
        {.section = S::User, .key = "Choose Accounts", .member = &U::ChooseAccounts},
        {.section = S::User, .key = "Global Address Book", .member = &U::GlobalAddressBook},
        {.section = S::User, .key = "Check Update", .member = &U::CheckUpdate},
        {.section = S::User, .key = "WebBugs Ignore", .member = &U::WebBugsIgnore},
        {.section = S::User, .key = "WebBugs Balloon", .member = &U::WebBugsBalloon},
        {.section = S::User, .key = "XP Style", .member = &U::XpStyle},
        {.section = S::User, .key = "Delete After Days", .member = &U::DeleteAfterDays},
        {.section = S::User, .key = "Delete Days", .member = &U::DeleteDays, .minimum = 0, .maximum = kMaxDays},
        {.section = S::User, .key = "HTML Image", .member = &U::HtmlImage},
        {.section = S::User, .key = "Image Need Cache", .member = &U::ImageNeedCache},
        {.section = S::User, .key = "Note Color", .member = &U::NoteColor},
        {.section = S::User, .key = "Note Symbol", .member = &U::NoteSymbol, .minimum = 0, .maximum = 3, .defaultOutsideRange = true},
        {.section = S::User, .key = "Note Viewstyle", .member = &U::NoteViewstyle, .minimum = 0, .maximum = 3, .defaultOutsideRange = true},
        {.section = S::User, .key = "Show Quoted", .member = &U::ShowQuoted},
        {.section = S::User, .key = "TimeOut", .member = &U::TimeOut, .minimum = 0, .maximum = kMaxTimerSeconds},
        {.section = S::User, .key = "Show Tips", .member = &U::ShowTips},
        {.section = S::User, .key = "CodeError Info", .member = &U::CodeErrorInfo},
        {.section = S::User, .key = "Activate Contact", .member = &U::ActivateContact},
        {.section = S::User, .key = "Contact Group", .member = &U::ContactGroup},
        {.section = S::User, .key = "Path Insert Text", .member = &U::PathInsertText},
        {.section = S::User, .key = "Path Save Attach", .member = &U::PathSaveAttach},
        {.section = S::User, .key = "Sort Addr Column", .member = &U::SortAddrColumn, .minimum = 0},
        {.section = S::User, .key = "Sort Addr Direction", .member = &U::SortAddrDirection},
        {.section = S::User, .key = "Sort Addr Column Contact", .member = &U::SortAddrColumnContact, .minimum = 0},
        {.section = S::User, .key = "Sort Addr Direction Connect", .member = &U::SortAddrDirectionConnect},
        {.section = S::User, .key = "Sort Addr Column To", .member = &U::SortAddrColumnTo, .minimum = 0},
        {.section = S::User, .key = "Sort Addr Direction To", .member = &U::SortAddrDirectionTo},
        {.section = S::User, .key = "Show TrayTooltip", .member = &U::ShowTrayTooltip},
        {.section = S::User, .key = "Automatic Receive Headers", .member = &U::AutomaticReceiveHeaders},
        {.section = S::User, .key = "Latching", .member = &U::Latching},
        {.section = S::User, .key = "Latching Minutes", .member = &U::LatchingMinutes, .minimum = 1, .maximum = kMaxTimerMinutes},
        {.section = S::User, .key = "Protocol CmdResults", .member = &U::ProtocolCmdResults},
        {.section = S::User, .key = "CA File", .member = &U::CaFile},
        {.section = S::User, .key = "Reply TimeOut", .member = &U::ReplyTimeout, .minimum = 5, .maximum = 3600},
        {.section = S::Backup, .key = "Backup After Days", .member = &U::BackupAfterDays, .minimum = -1, .maximum = kMaxDays},
        {.section = S::Backup, .key = "Backup Ask", .member = &U::BackupAsk},
        {.section = S::Backup, .key = "BackUp Next Date", .member = &U::BackupNextDate},
        {.section = S::Backup, .key = "BackUp Dir", .member = &U::BackupDir},
        {.section = S::News, .key = "News Save Local", .member = &U::NewsSaveLocal},
        {.section = S::News, .key = "News Max Read", .member = &U::NewsMaxRead, .minimum = 0},
        {.section = S::User, .key = "Show BCC", .member = &U::ShowBcc},
        {.section = S::User, .key = "Check Lost Folders", .member = &U::CheckLostFolders, .writtenBySave = false},
        {.section = S::User, .key = "No SendReceive Window", .member = &U::NoSendReceiveWindow},
        {.section = S::User, .key = "Show Only Mailname", .member = &U::ShowOnlyMailname},
        {.section = S::Spell, .key = "Spellertype", .member = &U::Spellertype, .group = G::Spell, .minimum = -1, .maximum = 1, .defaultOutsideRange = true},
        {.section = S::Spell, .key = "Finish Dialog", .member = &U::FinishDialog, .group = G::Spell},
        {.section = S::Spell, .key = "Speller Language Index", .member = &U::SpellerLanguageIndex, .group = G::Spell, .minimum = 0, .defaultOutsideRange = true},
    };
}

// Values inside [minimum, maximum] pass unchanged. Outside that range, a field with
// defaultOutsideRange gets its default and any other field is clamped: Interval 0 becomes 1, while
// Note Symbol 7 becomes its default.
int intoRange(const SettingField &field, int value, int defaultValue)
{
    if (value >= field.minimum && value <= field.maximum)
        return value;
    if (field.defaultOutsideRange)
        return defaultValue;
    return value < field.minimum ? field.minimum : field.maximum;
}

// A host name for the SMTP greeting: one word.
bool isUsableHelo(const QString &name)
{
    // Empty names and names with any whitespace are refused, so "my host" fails while "myhost"
    // passes.
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (c.isSpace())
            return false;
    }
    return true;
}

// The default value decides how the key is read, because ReadValue picks the conversion by the
// QVariant's type. Integers then go through intoRange with the same default as fallback; every
// other type is taken back out with value<T> as the field's own type.
void readField(const SettingsStore &store, const SettingField &field, UserSettings &settings, const UserSettings &defaults)
{
    std::visit(
        [&](auto member) {
            const QVariant value = store.ReadValue(field.section, field.keyName(), QVariant::fromValue(defaults.*member));
            using T = std::remove_reference_t<decltype(settings.*member)>;
            // Chosen per member type at compile time, so only int members get the range step.
            if constexpr (std::is_same_v<T, int>)
                settings.*member = intoRange(field, value.toInt(), defaults.*member);
            else
                settings.*member = value.template value<T>();
        },
        field.member);
}

// Wraps the member so WriteValue chooses the write by the value's type.
QVariant fieldValue(const UserSettings &settings, const SettingField &field)
{
    return std::visit([&](auto member) { return QVariant::fromValue(settings.*member); }, field.member);
}

bool saveFields(SettingsStore &store, const UserSettings &settings, SettingField::Group group)
{
    // Returns before the batch is opened, so a save on an unreadable file touches nothing.
    if (!store.isReadable())
        return false;
    bool ok = true;
    bool anyChange = false;
    {
        // The writes and the flush all happen while this Batch holds the file; the inner braces
        // end it right after the flush.
        IniFile::Batch batch(store.file());
        for (const SettingField &field : UserSettingFields()) {
            if (field.group != group || !field.writtenBySave)
                continue;
            bool changed = false;
            // With &= the loop keeps going after a refused write, so every other field is still
            // written, and the result is false if any write failed.
            ok &= store.WriteValue(field.section, field.keyName(), fieldValue(settings, field), &changed);
            // When no field differed from the file, no flush happens and the file stays as it was.
            anyChange |= changed;
        }
        // One rewrite for the whole record, and its result is known.
        if (anyChange)
            ok &= store.file().flush();
    }
    return ok;
}

} // namespace

QDateTime SettingsEnvironment::currentTime() const
{
    // A set now function is used instead of the clock; otherwise the current local time is used.
    return now ? now() : QDateTime::currentDateTime();
}

SettingsEnvironment MakeSettingsEnvironment(const Profile &profile)
{
    SettingsEnvironment environment;
    environment.programDir = profile.ProgramDir;
    environment.userDataDir = profile.UserDataPath();
    // The documents folder is the default for both the insert-text path and the save-attachment
    // path.
    environment.documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return environment;
}

QString OptionsFilePath(const Profile &profile)
{
    return findIgnoringCase(profile.UserDataPath(), QStringLiteral("options.ini"));
}

UserSettings DefaultUserSettings(const SettingsEnvironment &environment)
{
    UserSettings settings;
    // Joined without a separator, so programDir has to end with one; the same holds for
    // userDataDir below.
    settings.SoundFile = environment.programDir + QStringLiteral("sound/erinner.wav");
    settings.PathInsertText = environment.documentsDir;
    settings.PathSaveAttach = environment.documentsDir;
    QDateTime next = environment.currentTime().addDays(kDefaultBackupIntervalDays);
    // Whole seconds, as the file keeps them.
    next.setTime(QTime(next.time().hour(), next.time().minute(), next.time().second()));
    // For example, 10:15:30.250 becomes 10:15:30.
    settings.BackupNextDate = next;
    settings.BackupDir = environment.userDataDir + QStringLiteral("Tarvio Backup");
    return settings;
}

UserSettings LoadUserSettings(const SettingsStore &store, const SettingsEnvironment &environment)
{
    // Computed once and used twice: as the starting values, which fields that are not read keep,
    // and as each field's fallback and range default.
    const UserSettings defaults = DefaultUserSettings(environment);
    UserSettings settings = defaults;
    for (const SettingField &field : UserSettingFields()) {
        // Only Record fields are read here; Spell fields keep their defaults until
        // LoadSpellSettings.
        if (field.group == SettingField::Group::Record)
            readField(store, field, settings, defaults);
    }
    // An empty sound path falls back to the default file.
    if (settings.SoundFile.isEmpty())
        settings.SoundFile = defaults.SoundFile;
    // The same holds for the greeting: a name that is empty or has blanks becomes kDefaultHelo.
    if (!isUsableHelo(settings.LocalnameHelo))
        settings.LocalnameHelo = kDefaultHelo;
    // The values now match the file, so nothing is pending to be saved.
    settings.Changed = false;
    return settings;
}

bool SaveUserSettings(SettingsStore &store, UserSettings &settings)
{
    const bool ok = saveFields(store, settings, SettingField::Group::Record);
    // Changed stays set after a failed save, so the record still counts as unsaved.
    if (ok)
        settings.Changed = false;
    return ok;
}

void LoadSpellSettings(const SettingsStore &store, UserSettings &settings, int currentLanguageIndex)
{
    // Plain defaults are used, not DefaultUserSettings, because the Spell fields need no
    // environment. The language index falls back to the caller's current index, so a missing or
    // negative stored index yields currentLanguageIndex. Only the Spell members of settings are
    // changed.
    UserSettings defaults;
    defaults.SpellerLanguageIndex = currentLanguageIndex;
    for (const SettingField &field : UserSettingFields()) {
        if (field.group == SettingField::Group::Spell)
            readField(store, field, settings, defaults);
    }
}

bool SaveSpellSettings(SettingsStore &store, const UserSettings &settings)
{
    return saveFields(store, settings, SettingField::Group::Spell);
}

const QList<SettingField> &UserSettingFields()
{
    // Built on the first call only; the list lives until the program ends, so pointers from
    // FindSettingField stay valid.
    static const QList<SettingField> fields = buildFields();
    return fields;
}

const SettingField *FindSettingField(const SettingsStore &store, const QString &name)
{
    // A name may carry a section in brackets: "[Backup] BackUp Dir" gives section "Backup" and key
    // "BackUp Dir". Without brackets, section stays null and every section is accepted.
    QString wanted = name.trimmed();
    QString section;
    static const QRegularExpression withSection(QStringLiteral(R"(^\[([^\]]*)\]\s*(.+)$)"));
    const QRegularExpressionMatch m = withSection.match(wanted);
    if (m.hasMatch()) {
        section = m.captured(1).trimmed();
        wanted = m.captured(2).trimmed();
    }
    for (const SettingField &field : UserSettingFields()) {
        // Keys compare in any case. When a section is given, it must also equal that field's
        // section name in any case, and the first entry passing both tests is returned.
        if (wanted.compare(field.keyName(), Qt::CaseInsensitive) != 0)
            continue;
        if (!section.isNull() && section.compare(store.sectionName(field.section), Qt::CaseInsensitive) != 0)
            continue;
        return &field;
    }
    return nullptr;
}

QString SettingDisplayName(const SettingsStore &store, const SettingField &field)
{
    // User-section keys stand bare; other keys get their section in brackets, the same form
    // FindSettingField accepts, for example "[name] News Max Read" with name taken from
    // sectionName.
    if (field.section == SettingsSection::User)
        return field.keyName();
    return u'[' + store.sectionName(field.section) + QStringLiteral("] ") + field.keyName();
}

QString SettingValueText(const UserSettings &settings, const SettingField &field)
{
    // Gives the text as the file holds it: booleans as 1 or 0, integers in decimal, an invalid
    // date-time as empty text, and strings unchanged.
    return std::visit(
        [&](auto member) -> QString {
            const auto &value = settings.*member;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, bool>)
                return value ? QStringLiteral("1") : QStringLiteral("0");
            else if constexpr (std::is_same_v<T, int>)
                return QString::number(value);
            else if constexpr (std::is_same_v<T, QDateTime>)
                return value.isValid() ? DateTimeToText(value) : QString();
            else
                return value;
        },
        field.member);
}

std::variant<QVariant, QString> ParseSettingValue(const SettingField &field, const QString &text)
{
    using Result = std::variant<QVariant, QString>;
    // Returns either the parsed value or a German message for the user. Unlike loading, an integer
    // out of range is refused, not clamped: " 1000" for Line Length is trimmed to 1000 and
    // refused, because the range ends at 998.
    return std::visit(
        [&](auto member) -> Result {
            using T = std::decay_t<decltype(UserSettings().*member)>;
            if constexpr (std::is_same_v<T, bool>) {
                // Booleans accept exactly "1" or "0", without trimming, so " 1" is refused.
                if (text == u"1" || text == u"0")
                    return QVariant(text == u"1");
                return QStringLiteral("%1 erwartet 1 oder 0.").arg(field.keyName());
            } else if constexpr (std::is_same_v<T, int>) {
                bool ok = false;
                const int value = text.trimmed().toInt(&ok);
                if (!ok)
                    return QStringLiteral("%1 erwartet eine ganze Zahl.").arg(field.keyName());
                if (value < field.minimum || value > field.maximum)
                    return QStringLiteral("%1 erwartet eine Zahl von %2 bis %3.").arg(field.keyName()).arg(field.minimum).arg(field.maximum);
                return QVariant(value);
            } else if constexpr (std::is_same_v<T, QDateTime>) {
                const auto value = TextToDateTime(text);
                if (!value)
                    return QStringLiteral("%1 erwartet ein Datum (JJJJ-MM-TTThh:mm:ss oder TT.MM.JJJJ [hh:mm[:ss]]).").arg(field.keyName());
                return QVariant(*value);
            } else {
                // Text that IniFile cannot store is refused before anything is written.
                if (!IniFile::isStorableValue(text))
                    return QStringLiteral("%1: Zeilenumbrüche sind nicht erlaubt.").arg(field.keyName());
                // The helo field is picked out by comparing member pointers, because it is the
                // only string field with a content rule.
                if (field.member == SettingField::Member(&UserSettings::LocalnameHelo) && !isUsableHelo(text))
                    return QStringLiteral("%1 muss ein Wort ohne Leerzeichen sein.").arg(field.keyName());
                return QVariant(text);
            }
        },
        field.member);
}

} // namespace tarvio
