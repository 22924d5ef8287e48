#pragma once
// The user's settings: one record read whole from "options.ini" at start and written back
// whole when it was changed. Flags that only live while the program runs are kept apart
// in UserRunState, so that reloading the record (when the options dialog applies its
// changes) cannot touch the state of a transfer that is running.

#include "profile/SettingsStore.h"
#include "profile/StoredColor.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <variant>

namespace tarvio {

class Profile;

// Run-time flags of the settings; set once when the program starts and never read from
// or written to the file.
struct UserRunState
{
    bool Reserved = true;                       // reserved run-time flag
    bool TaskWindowDocked = true;               // the send/receive task window sits in the main window
    std::atomic_bool CurrentLeaveOnServer{false}; // copy of the receiving account's leave-on-server flag
    std::atomic_bool RuleRun{false};            // run-time flag of the receive pipeline and the rules
    bool Reserved2 = true;                      // reserved
};

// The stored settings, in the order of the file's documentation. Keys in comments.
struct UserSettings
{
    bool StripSign = true;                 // "Strip Sign"
    bool WordWrap = true;                  // "Word Wrap"
    bool IgnoreNotOpenAttach = false;      // "Ignore Not Open Atttach" (sic)
    bool WhiteListWithBook = false;        // "WhiteList With Book"
    bool NoPreview = false;                // "No Preview"
    bool Changed = false;                  // set by every change at run time; cleared by a save
    bool ActivateInterval = false;         // "Activate Interval"
    int Interval = 14;                     // "Interval", minutes
    bool StartReceipt = false;             // "Start Receipt"
    bool SoundEntrance = true;             // "Sound Entrance"
    QString SoundFile;                     // "SoundFile"; empty: the program's arrival sound
    bool PostEntrance = true;              // "Post Entrance"
    bool TestOnline = true;                // "Test Online"
    bool DfuDisconnect = false;            // "DFU Disconnect"
    bool SendCopy = true;                  // "Send Copy"
    bool AskDelete = true;                 // "Ask Delete"
    bool SortFirst = true;                 // "SortFirst"
    bool ReceiverSave = false;             // "Receiver Save"
    bool Compress = false;                 // "Compress"
    int CompressSize = 10;                 // "Compress Size", megabytes
    bool Gridlines = true;                 // "Gridlines"
    bool Header = true;                    // "Header"
    bool MarkNodes = true;                 // "Mark Nodes"
    bool EmptyDeleteNode = false;          // "Empty Delete Node"
    bool MinimizeToTray = false;           // "MinimizeToTray"
    bool Protokoll = true;                 // "Protokoll"
    bool ActivateLineLength = true;        // "Activate Line Length"
    int LineLength = 78;                   // "Line Length"
    QString LocalnameHelo = QStringLiteral("MyHost"); // "Localname Helo"
    bool HistoryTo = true;                 // "History To"
    bool HistoryIgnoreCase = true;         // "History Ignore Case"
    bool HistoryAutoFind = true;           // "History AutoFind"
    int HistoryDelay = 500;                // "History Delay", milliseconds
    int HistoryMaxCount = 20;              // "History Max Count"
    bool FirstShowPlain = false;           // "First Show Plain"
    int SendPlainMimetypIndex = 1;         // "Send Plain Mimetyp Index"
    int SendHtmlMimetypIndex = 0;          // "Send Html Mimetyp Index"
    int SendformatIndex = 0;               // "Sendformat Index"
    bool ReceiptRecipient = false;         // "Receipt Recipient"
    bool Subject = true;                   // "Subject"
    bool ActivateFirstMail = true;         // "Activate First Mail"
    bool OneAddress = false;               // "One Address"
    bool Filter = true;                    // "Filter"
    bool FilterProtocol = true;            // "Filter Protocol"
    bool FilterJunkList = false;           // "Filter JunkList"
    bool FilterJunkListDelete = false;     // "Filter JunkList Delete"
    bool AvailReplyTo = true;              // "Avail ReplyTo"
    int BodyLines = 5;                     // "Body Lines"
    bool SignMailRead = true;              // "Sign Mail Read"
    int SignMailReadTicks = 4;             // "Sign Mail Read Ticks", seconds
    bool ChooseAccounts = false;           // "Choose Accounts"
    bool GlobalAddressBook = false;        // "Global Address Book"
    bool CheckUpdate = true;               // "Check Update"
    bool WebBugsIgnore = true;             // "WebBugs Ignore"
    bool WebBugsBalloon = true;            // "WebBugs Balloon"
    bool XpStyle = true;                   // "XP Style"
    bool DeleteAfterDays = false;          // "Delete After Days"
    int DeleteDays = 7;                    // "Delete Days"
    bool HtmlImage = false;                // "HTML Image"
    bool ImageNeedCache = true;            // "Image Need Cache"
    int NoteColor = clWindow;              // "Note Color", a stored colour
    int NoteSymbol = 0;                    // "Note Symbol", 0..3
    int NoteViewstyle = 0;                 // "Note Viewstyle", 0..3
    bool ShowQuoted = true;                // "Show Quoted"
    int TimeOut = 60;                      // "TimeOut", seconds, 0 = none
    bool ShowTips = true;                  // "Show Tips"
    bool CodeErrorInfo = true;             // "CodeError Info"
    bool ActivateContact = true;           // "Activate Contact"
    QString ContactGroup;                  // "Contact Group"
    QString PathInsertText;                // "Path Insert Text"; default: documents folder
    QString PathSaveAttach;                // "Path Save Attach"; default: documents folder
    int SortAddrColumn = 0;                // "Sort Addr Column"
    bool SortAddrDirection = true;         // "Sort Addr Direction"
    int SortAddrColumnContact = 0;         // "Sort Addr Column Contact"
    bool SortAddrDirectionConnect = true;  // "Sort Addr Direction Connect"
    int SortAddrColumnTo = 0;              // "Sort Addr Column To"
    bool SortAddrDirectionTo = true;       // "Sort Addr Direction To"
    bool ShowTrayTooltip = true;           // "Show TrayTooltip"
    bool AutomaticReceiveHeaders = false;  // "Automatic Receive Headers"
    bool Latching = false;                 // "Latching"
    int LatchingMinutes = 10;              // "Latching Minutes"
    bool ProtocolCmdResults = false;       // "Protocol CmdResults"
    int BackupAfterDays = 28;              // [Backup] "Backup After Days": 28, 7, 1, -1 = never
    bool BackupAsk = true;                 // [Backup] "Backup Ask"
    QDateTime BackupNextDate;              // [Backup] "BackUp Next Date"; default: now + 28 days
    QString BackupDir;                     // [Backup] "BackUp Dir"; default: data dir + "Tarvio Backup"
    bool NewsSaveLocal = true;             // [News] "News Save Local"
    int NewsMaxRead = 300;                 // [News] "News Max Read"
    bool ShowBcc = false;                  // "Show BCC"
    bool CheckLostFolders = true;          // "Check Lost Folders"; read only
    bool NoSendReceiveWindow = false;      // "No SendReceive Window"
    bool ShowOnlyMailname = true;          // "Show Only Mailname"
    int Spellertype = -1;                  // [Spell] "Spellertype"
    bool FinishDialog = true;              // [Spell] "Finish Dialog"
    int SpellerLanguageIndex = 0;          // [Spell] "Speller Language Index"
    // Connections to mail servers.
    QString CaFile;                        // "CA File": certificates trusted besides the system's (PEM)
    int ReplyTimeout = 60;                 // "Reply TimeOut", seconds a server may take for one reply

    bool operator==(const UserSettings &) const = default;
};

inline constexpr int kDefaultBackupIntervalDays = 28;

// Where the defaults that depend on the installation come from.
struct SettingsEnvironment
{
    QString programDir;   // with trailing "/"
    QString userDataDir;  // with trailing "/"
    QString documentsDir; // the user's documents folder
    std::function<QDateTime()> now; // the clock; the system's when empty

    QDateTime currentTime() const;
};

// The environment of a profile: its directories (nothing is created), the documents
// folder of the desktop and the system clock.
SettingsEnvironment MakeSettingsEnvironment(const Profile &profile);

// Path of the user's "options.ini" (an existing file is found without regard to case);
// nothing is created.
QString OptionsFilePath(const Profile &profile);

// Every default, including those that depend on the environment.
UserSettings DefaultUserSettings(const SettingsEnvironment &environment);

// Reads every stored field but the three spell settings; missing or unreadable values give
// their defaults, numbers outside their range are brought into it.
UserSettings LoadUserSettings(const SettingsStore &store, const SettingsEnvironment &environment);
// Writes every stored field but "Check Lost Folders" and the spell settings as one rewrite
// of the file (none when nothing differs). Clears Changed when everything was written.
bool SaveUserSettings(SettingsStore &store, UserSettings &settings);

// The three keys of section "Spell". The language index defaults to the spell checker's
// current language.
void LoadSpellSettings(const SettingsStore &store, UserSettings &settings, int currentLanguageIndex);
bool SaveSpellSettings(SettingsStore &store, const UserSettings &settings);

// --- the stored fields, for tools that work key by key

struct SettingField
{
    enum class Group { Record, Spell };
    using Member = std::variant<bool UserSettings::*, int UserSettings::*, QString UserSettings::*, QDateTime UserSettings::*>;

    SettingsSection section;
    const char *key;
    Member member;
    Group group = Group::Record;
    int minimum = INT_MIN;         // integers: the accepted range
    int maximum = INT_MAX;
    bool defaultOutsideRange = false; // outside the range: the default instead of the nearest end
    bool writtenBySave = true;

    QString keyName() const { return QString::fromLatin1(key); }
};

// Every stored field in record order.
const QList<SettingField> &UserSettingFields();

// The field of a key, compared without regard to case; "[Section] Key" names the section
// too. None when unknown.
const SettingField *FindSettingField(const SettingsStore &store, const QString &name);

// "[Backup] BackUp Next Date" for group sections, the bare key for the user's section.
QString SettingDisplayName(const SettingsStore &store, const SettingField &field);

// The value of a field as it is written to the file.
QString SettingValueText(const UserSettings &settings, const SettingField &field);

// The value of text for a field, checked as the record would be loaded: an integer in its
// range, "1"/"0", a date, a text without line breaks. An error message when refused.
std::variant<QVariant, QString> ParseSettingValue(const SettingField &field, const QString &text);

} // namespace tarvio
