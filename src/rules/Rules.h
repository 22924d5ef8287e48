#pragma once
// The rule engine: the user's rules from "Filter.da2", the junk list and the white list,
// evaluated before a message is fetched (server phase), when a fetched message is stored
// (client phase) and when a sent message is filed (send phase); the main window's
// actions that add a sender rule and list entries. QtCore only.
//
// The program keeps one THRules for its run (created with the main window); tests and
// the command-line tool construct their own. Everything runs on the GUI thread; the
// receive worker reaches CheckServerRules through its synchronised step.
//
// Evaluation order: the junk rules (when the junk list acts on the server) first, then the
// rows of "Filter.da2" in file order; the first rule that the phase considers and that
// matches wins.
//
// Questions and messages go through interaction(); log entries go to Logs, or to the
// process-wide TransferLogs::current() when Logs is not set.

#include "rules/RuleMatch.h"
#include "transport/log/TransferLog.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarvio {

class MailStore;
class Profile;
class TFolderNode;
class TFolderTree;
class TIdMessage;
struct UserSettings;

enum class RulePhase { Server, Client, Send };

// Where a rule searches.
namespace RuleField {
inline constexpr int To = 0;            // "An": the "To" list
inline constexpr int From = 1;          // "Von": the sender
inline constexpr int Subject = 2;       // "Betreff"
inline constexpr int Header = 3;        // "Header": all header lines
inline constexpr int Size = 4;          // "Größe": larger than the size (and the sender unless "*")
inline constexpr int NotOwnAddress = 5; // "Eigen": "To" holds none of the accounts' addresses
inline constexpr int Unused = 6;
inline constexpr int JunkList = 7;      // "Junkliste von": a name only
} // namespace RuleField

// What a rule does.
namespace RuleAction {
inline constexpr int Copy = 0;               // client, send
inline constexpr int Move = 1;               // client, send
inline constexpr int Trash = 2;              // client: into "gelöschte Mails"
inline constexpr int LeaveOnServer = 3;      // server
inline constexpr int DeleteOnServer = 4;     // server
inline constexpr int None = 5;               // result: no rule
inline constexpr int JunkDeleteOnServer = 6; // server (junk rules)
} // namespace RuleAction

// The names of fields and actions in descriptions and the rule list; empty for numbers
// without a name.
QString ruleFieldName(int field);
QString ruleActionName(int action);

// The main window's actions on the selected message.
inline constexpr char16_t kActionBlockSender[] = u"Absender blockieren";
inline constexpr char16_t kActionRuleForAddress[] = u"Filterregel für Adresse erstellen";
inline constexpr char16_t kActionAddToJunkList[] = u"Domainname zur Junkliste hinzufügen";
inline constexpr char16_t kActionAddToWhiteList[] = u"zur Whiteliste hinzufügen";

// File names.
inline constexpr char16_t kRuleFileName[] = u"Filter.da2";      // user data directory
inline constexpr char16_t kJunkListFileName[] = u"JunkList.txt";  // program directory
inline constexpr char16_t kWhiteListFileName[] = u"WhiteList.txt"; // program directory

// One rule of the table.
struct TRules
{
    QString Version = QStringLiteral("1.0");
    QString Text;       // address, domain or text; a leading "!" negates; "*" in size rules: any sender
    int Field = RuleField::From;
    int Action = RuleAction::Copy;
    QString FolderName; // display name of the target folder (copy, move)
    QString FolderPath; // the target folder's FileName (older files: a path to its mail file)
    qint64 Size = 0;    // KB (1024 bytes), for size rules
    bool Active = true;
    int JunkIndex = -1; // line of the junk list a junk rule was made from; -1 for file rules
    int Number = 0;     // 1-based row in "Filter.da2" (counting every row); 0 for junk rules

    // Prepared when the rule is made (see RuleText).
    RuleText Match;
};

// "TEXT IN:%s INHALT:%s AKTION:%s ORDNER:%s", without " ORDNER:%s" when there is no
// folder name.
QString describeRule(const TRules &rule);

// True when the rule is considered in the phase (by its action, and in the send phase by
// its field).
bool ruleInPhase(const TRules &rule, RulePhase phase);

// The folder base name a stored folder path stands for: its last component (after "/"
// or "\"); the tree is searched for it as it is and then without its extension.
QStringList folderPathCandidates(const QString &folderPath);

// What the server phase decides for a message.
struct ServerDecision
{
    int rule = -1;                  // index into the table, -1 when none matched
    int action = RuleAction::None;  // what the receive run does: 3, 4, 6 or 5
    bool whitelisted = false;       // a delete rule matched, but the sender is in the white list
};

// What the client phase (a fetched message) and the send phase (a sent message) decide.
struct FilingDecision
{
    enum class Target {
        Standard, // the inbox (client) or "gesendete Mails" (send) alone
        Copy,     // the rule's folder and the standard folder
        Move,     // the rule's folder alone
        Trash,    // "gelöschte Mails" alone (action 2, or the junk list in the client phase)
    };
    Target target = Target::Standard;
    int rule = -1;                 // index into the table; -1 when no rule matched
    int action = RuleAction::None; // the matched rule's action (2 for a junk list hit)
    TFolderNode *folder = nullptr; // where the message is filed besides the standard folder
    bool folderEncrypted = false;  // the rule's folder is encrypted: not used
    bool folderMissing = false;    // the rule's folder does not exist: not used
    int junkIndex = -1;            // the junk list line that caught the message (client phase)

    bool toStandardFolder() const { return target == Target::Standard || target == Target::Copy; }
};

class THRules
{
public:
    // The rule file lies in profile's user data directory, the lists in its program
    // directory. settings and tree are read when the rules are used, so they follow
    // changes; all three must outlive the engine.
    THRules(Profile &profile, const UserSettings &settings, TFolderTree &tree);
    THRules(const THRules &) = delete;
    THRules &operator=(const THRules &) = delete;

    // --- what the engine works with (set by the program)
    // The mail store that filing writes to; without one nothing is filed (the message goes
    // to the standard folder). It also tells whether a folder is encrypted.
    MailStore *Store = nullptr;
    // The logs written to; the process-wide ones when not set.
    TransferLogs *Logs = nullptr;
    // The first address of every address book entry (for "WhiteList With Book").
    std::function<QStringList()> addressBookAddresses;
    // The clock of the junk list's dates; the system's when not set.
    std::function<QDateTime()> clock;
    // The e-mail addresses of the user's accounts (for "An"-Adresse ist NICHT eine
    // Adresse meiner Konten).
    void setAccountAddresses(const QStringList &addresses);

    // --- the table and the flags
    QList<TRules> Rules;
    bool ServerRulesPresent = false; // the table holds a rule with action 3, 4 or 6
    bool JunkListChanged = false;    // a junk counter changed: save after the receive run
    bool RulesToBeReloaded = true;   // set by the rule dialogs; never cleared
    bool Changed = false;            // a list was changed since the table was loaded

    // Rebuilds the table. all: inactive rows too (for the dialogs); lists: the white list
    // and the junk list are read again as well. With "Filter" off the table stays empty.
    // A row whose field or action is not a number is skipped (see loadProblems()); the
    // rows after it are loaded. False when "Filter.da2" exists but could not be read whole
    // (the rows before the damage are loaded).
    bool LoadRules(bool all, bool lists);
    // Why rows were skipped or the file was not read, from the last LoadRules.
    const QStringList &loadProblems() const { return m_loadProblems; }

    // The index of the first rule of the phase that matches, or -1.
    int FindRule(RulePhase phase, const RuleMessage &message) const;
    int FindRule(RulePhase phase, qint64 size, const QString &headerText, const QString &subject, const QString &sender,
                 const QString &recipients) const;
    // True when rule index matches message (whatever its phase).
    bool ruleMatches(int index, const RuleMessage &message) const;

    // Before a message is fetched: 3 (leave on the server), 4 or 6 (delete on the server)
    // or 5 (fetch). Writes the filter and transfer log entries of a rule that applies and
    // counts a junk hit. message holds at least the header.
    int CheckServerRules(const QString &account, const TIdMessage &message, qint64 size);
    // 2 when an entry of the junk list occurs in a header field that names where the
    // message comes from ("From", "Sender", "Return-Path"), compared without regard to
    // case; the hit is counted. Else 5.
    int CheckJunkList(const TIdMessage &message);
    // True when the sender's address is in the white list (ignoring case); then a transfer
    // log entry "Whitelist:" with the sender's text form.
    bool IsWhitelisted(const TIdMessage &message);
    bool IsWhitelisted(const RuleMessage &message);
    // The description of rule index; empty for an index out of range.
    QString DescribeRule(int index) const;
    // Counts a hit on junk list line junkIndex: "name=" + (count + 1) + " " + now.
    void CountJunkHit(int junkIndex);

    // --- decisions without side effects (no logs, no counters): what the phases would do
    ServerDecision decideServer(const RuleMessage &message) const;
    FilingDecision decideClient(const RuleMessage &message) const;
    FilingDecision decideSend(const RuleMessage &message) const;
    // The index of the first junk list entry found in the message's sender fields, or -1.
    int findJunkEntry(const RuleMessage &message) const;
    bool isWhitelistedAddress(const QString &address) const;

    // --- the phases with their logs and filing
    // A fetched message (source: its stored form) of account: filed by the client-phase
    // rules. True when it is to go to the inbox as well (no rule, a copy rule, an
    // encrypted or missing folder, or a filing error).
    bool FileReceivedMessage(const TIdMessage &message, QByteArrayView source, const QString &account);
    // A sent message: filed by the send-phase rules. True when it is to go to
    // "gesendete Mails" as well.
    bool FileSentMessage(const TIdMessage &message, QByteArrayView source, const QString &account);

    // --- the main window's actions
    // address: the sender's address, or the sender column ("Name <address>": the text
    // between "<" and ">" is taken). Messages and the question go through interaction();
    // the result is for callers without a window.
    enum class AddResult {
        Added,
        Present,  // the entry was there already (message shown)
        Invalid,  // no usable address or domain (nothing happens, or an error is shown)
        Declined, // the question was answered "Nein"
        Failed,   // the file could not be read or written (error shown)
    };
    // "Absender blockieren": a rule that moves the sender's mail to "gelöschte Mails";
    // the table is loaded again.
    AddResult AddSenderRule(const QString &address);
    // "Domainname zur Junkliste hinzufügen": the address's domain (from its "@" on),
    // after the question; the table is loaded again (its junk rules point into the list).
    AddResult AddToJunkList(const QString &address);
    // "zur Whiteliste hinzufügen", after the question.
    AddResult AddToWhiteList(const QString &address);

    // --- the lists
    QString ruleFilePath() const;
    QString junkListPath() const;
    QString whiteListPath() const;
    // The junk list's lines as in the file ("name=count date", or a name alone).
    const QStringList &junkListLines() const { return m_junkLines; }
    // The name of a junk list line (before the first "=", trimmed).
    static QString junkEntryName(const QString &line);
    // The hit count of a line (0 when missing or not a number).
    static qint64 junkEntryCount(const QString &line);
    // The white list from its file, sorted, without duplicates (ignoring case).
    const QStringList &whiteListEntries() const { return m_whiteFile; }
    // Writes "JunkList.txt" when a counter changed (aside and renamed) and clears
    // JunkListChanged. False when it could not be written or was not read completely.
    bool SaveJunkList();

private:
    struct JunkEntry
    {
        QString name;
        QString upper;
    };

    const TRules *rule(int index) const;
    bool matches(const TRules &rule, const RuleMessage &message) const;
    FilingDecision decideFiling(RulePhase phase, const RuleMessage &message) const;
    TFolderNode *findRuleFolder(const TRules &rule) const;
    bool isFolderEncrypted(const TFolderNode *node) const;
    bool fileInto(TFolderNode *node, QByteArrayView source, const QString &account);

    bool loadJunkList();
    bool loadWhiteList();
    bool saveLines(const QString &path, const QStringList &lines);
    void rebuildWhiteSet();
    bool loadRuleFile(bool all);
    QDateTime now() const;

    void transferLog(const QString &name, const QString &text);
    void filterLog(const std::optional<FilterLogRule> &rule, const QString &name, const QString &text);
    FilterLogRule logRule(int index) const;

    Profile &m_profile;
    const UserSettings &m_settings;
    TFolderTree &m_tree;

    QStringList m_accountUpper; // the accounts' addresses, upper-cased
    QStringList m_junkLines;
    QList<JunkEntry> m_junk;    // one per line
    bool m_junkReadFailed = false;
    QStringList m_whiteFile;    // the white list file's entries
    QStringList m_whiteBook;    // from the address book
    QSet<QString> m_whiteSet;   // case-folded entries of both
    QStringList m_loadProblems;
};

} // namespace tarvio
