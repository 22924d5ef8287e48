/*
 * Decides what happens to a message in the server, client and send phases, using a rule table
 * built from the rule record file, the junk list and the white list. LoadRules fills Rules: junk
 * rules come first, then the rule file's rows in file order. FindRule returns the first rule of a
 * phase that matches. The decide functions turn that rule into a decision, and the Check and File
 * functions act on it and log it. Junk rules hold indices into m_junk and m_junkLines, whose hit
 * counters CountJunkHit rewrites and SaveJunkList writes, so the lists and the rules are always
 * rebuilt together. The main window's Add functions write to a file first and then reload from it.
 */
#include "rules/Rules.h"

#include "mime/Message.h"
#include "platform/Interaction.h"
#include "platform/SafePath.h"
#include "platform/Text8Bit.h"
#include "profile/Profile.h"
#include "profile/UserSettings.h"
#include "records/TdyRecords.h"
#include "store/FolderTree.h"
#include "store/MailStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>

namespace tarvio {

namespace {

// The columns of a row of "Filter.da2" (0 and 1 belong to the record file).
enum RuleColumn {
    // Indices for TdyRecords::text. Column 2 is the first data column, so the first AddField of a
    // row fills ColVersion.
    ColVersion = 2,
    ColText = 3,
    ColField = 4,
    ColAction = 5,
    ColFolderName = 6,
    ColFolderPath = 7,
    ColSize = 8,
    ColActive = 9,
};
// Rows written by the program carry this many further empty columns.
constexpr int kTrailingEmptyColumns = 9;

const QString kTitle = QStringLiteral("Tarvio");

QString alreadyListedText(const QString &entry)
{
    return QStringLiteral("Eintrag \"%1\" ist in der Liste schon vorhanden.").arg(entry);
}

QString addQuestionText(const QString &entry)
{
    return QStringLiteral("Soll der Eintrag: \"%1\" zur Liste hinzugefügt werden?").arg(entry);
}

QString cannotOpenText(const QString &path)
{
    return path + QStringLiteral(" Fehler: Kann diese Datei nicht öffnen.");
}

QString invalidAddressText(const QString &address)
{
    return QStringLiteral("Die Adresse \"%1\" enthält ungültige Zeichen.").arg(address.simplified());
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A junk list entry must name a domain: something after the "@", and nothing that would
// change how the list's line is read ("=" starts the counter) or split it.
bool isUsableJunkDomain(const QString &domain)
{
    // Examples: "@x.example" is accepted. "@" is too short, and "@a=b" and "@a b" are rejected.
    if (domain.size() < 2 || !domain.startsWith(u'@'))
        return false;
    return std::none_of(domain.begin() + 1, domain.end(),
                        [](QChar c) { return c == u'=' || c == u'@' || c.isSpace() || c.category() == QChar::Other_Control; });
}

// The lines of a text file (CR LF or LF; a last empty line from the final line end is
// dropped). None when the file exists but cannot be read.
std::optional<QStringList> readLines(const QString &path)
{
    QFile file(path);
    // A missing list reads as an empty list, not as a failure, so it can later be created by
    // saveLines.
    if (!file.exists())
        return QStringList();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // A read error after opening also counts as unreadable.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringList lines;
    if (bytes.isEmpty())
        return lines;
    // Example: "a\r\nb\r\n" splits into "a", "b" and "". Only that final empty piece is dropped,
    // so "a\n\nb" keeps its empty middle line.
    const QList<QByteArray> raw = bytes.split('\n');
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QByteArray line = raw.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == raw.size() - 1 && line.isEmpty())
            break;
        lines << decode8Bit(line);
    }
    return lines;
}

bool lessIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// Sorted without regard to case, without duplicates (the first of equal entries stays).
QStringList sortedUnique(QStringList entries)
{
    // The sort is stable, so equal entries keep their order and the loop keeps the first of them.
    // Comparing with the last kept entry is enough only because the list is sorted.
    std::stable_sort(entries.begin(), entries.end(), lessIgnoringCase);
    QStringList out;
    for (const QString &entry : std::as_const(entries)) {
        if (out.isEmpty() || out.last().compare(entry, Qt::CaseInsensitive) != 0)
            out << entry;
    }
    return out;
}

bool sizeExceeds(qint64 sizeKb, qint64 messageSize)
{
    // A limit of 0 or less means no limit. The second test keeps the multiplication from
    // overflowing. Example: 100 KB is 102400 bytes, so only a message of 102401 bytes or more
    // exceeds it.
    if (sizeKb <= 0 || sizeKb > std::numeric_limits<qint64>::max() / 1024)
        return false;
    return sizeKb * 1024 < messageSize;
}

} // namespace

// --- names and descriptions

QString ruleFieldName(int field)
{
    // Any field number not listed gives an empty name.
    switch (field) {
    case RuleField::To:
        return QStringLiteral("An");
    case RuleField::From:
        return QStringLiteral("Von");
    case RuleField::Subject:
        return QStringLiteral("Betreff");
    case RuleField::Header:
        return QStringLiteral("Header");
    case RuleField::Size:
        return QStringLiteral("Größe");
    case RuleField::NotOwnAddress:
        return QStringLiteral("Eigen");
    case RuleField::JunkList:
        return QStringLiteral("Junkliste von");
    default:
        return QString();
    }
}

QString ruleActionName(int action)
{
    switch (action) {
    case RuleAction::Copy:
        return QStringLiteral("kopieren");
    case RuleAction::Move:
        return QStringLiteral("verschieben");
    case RuleAction::Trash:
        return QStringLiteral("In Ordner \"gel. Mails\"");
    case RuleAction::LeaveOnServer:
        return QStringLiteral("Auf Server belassen");
    case RuleAction::DeleteOnServer:
        return QStringLiteral("Auf Server löschen");
    case RuleAction::JunkDeleteOnServer:
        return QStringLiteral("Junkliste auf Server löschen");
    default:
        return QString();
    }
}

QString describeRule(const TRules &rule)
{
    // Example: a From rule with text "x" and action Move gives "TEXT IN:Von INHALT:x
    // AKTION:verschieben".
    QString text = QStringLiteral("TEXT IN:%1 INHALT:%2 AKTION:%3")
                       .arg(ruleFieldName(rule.Field), rule.Text, ruleActionName(rule.Action));
    if (!rule.FolderName.isEmpty())
        text += QStringLiteral(" ORDNER:") + rule.FolderName;
    return text;
}

bool ruleInPhase(const TRules &rule, RulePhase phase)
{
    // Junk rules (JunkDeleteOnServer) belong to the server phase. The send phase takes only Copy
    // and Move rules on To or From.
    switch (phase) {
    case RulePhase::Server:
        return rule.Action == RuleAction::LeaveOnServer || rule.Action == RuleAction::DeleteOnServer
            || rule.Action == RuleAction::JunkDeleteOnServer;
    case RulePhase::Client:
        return rule.Action == RuleAction::Copy || rule.Action == RuleAction::Move || rule.Action == RuleAction::Trash;
    case RulePhase::Send:
        return (rule.Action == RuleAction::Copy || rule.Action == RuleAction::Move)
            && (rule.Field == RuleField::To || rule.Field == RuleField::From);
    }
    // Reached only for a phase value outside the enum.
    return false;
}

QStringList folderPathCandidates(const QString &folderPath)
{
    // The last separator of either kind ends the directory part. When neither is present, cut is
    // -1 and the whole path is used.
    const qsizetype cut = std::max(folderPath.lastIndexOf(u'/'), folderPath.lastIndexOf(u'\\'));
    const QString last = folderPath.mid(cut + 1);
    if (last.isEmpty())
        return {};
    QStringList candidates{last};
    const qsizetype dot = last.lastIndexOf(u'.');
    // Example: "C:\\Mail\\Work.fld" gives "Work.fld" and then "Work". Because dot must be greater
    // than 0, ".hidden" gives only itself, and a path ending in a separator gives no candidates.
    if (dot > 0)
        candidates << last.left(dot);
    return candidates;
}

// --- the engine

THRules::THRules(Profile &profile, const UserSettings &settings, TFolderTree &tree)
    : m_profile(profile)
    , m_settings(settings)
    , m_tree(tree)
{
}

void THRules::setAccountAddresses(const QStringList &addresses)
{
    // The account addresses are upper-cased once here for the NotOwnAddress rules.
    m_accountUpper.clear();
    for (const QString &address : addresses)
        m_accountUpper << RuleText::upperText(address);
}

QString THRules::ruleFilePath() const
{
    return findIgnoringCase(m_profile.UserDataPath(), QString::fromUtf16(kRuleFileName));
}

QString THRules::junkListPath() const
{
    return findIgnoringCase(m_profile.ProgramDir, QString::fromUtf16(kJunkListFileName));
}

QString THRules::whiteListPath() const
{
    return findIgnoringCase(m_profile.ProgramDir, QString::fromUtf16(kWhiteListFileName));
}

QDateTime THRules::now() const
{
    // When clock is set, it supplies the time stamps written by CountJunkHit and AddToJunkList.
    return clock ? clock() : QDateTime::currentDateTime();
}

void THRules::transferLog(const QString &name, const QString &text)
{
    // When Logs is set, it receives the line; otherwise the free log function does.
    if (Logs)
        Logs->WriteTransferLog(name, text);
    else
        WriteTransferLog(name, text);
}

void THRules::filterLog(const std::optional<FilterLogRule> &rule, const QString &name, const QString &text)
{
    if (Logs)
        Logs->WriteFilterLog(rule, name, text);
    else
        WriteFilterLog(rule, name, text);
}

FilterLogRule THRules::logRule(int index) const
{
    const TRules *r = rule(index);
    // An index out of range gives a default FilterLogRule.
    return r ? FilterLogRule{r->Number, describeRule(*r)} : FilterLogRule{};
}

const TRules *THRules::rule(int index) const
{
    // Every index-based accessor goes through this bounds check.
    return index >= 0 && index < Rules.size() ? &Rules.at(index) : nullptr;
}

QString THRules::DescribeRule(int index) const
{
    const TRules *r = rule(index);
    return r ? describeRule(*r) : QString();
}

// --- loading

bool THRules::LoadRules(bool all, bool lists)
{
    // Rules and problems reflect only this call. With Filter off, the table stays empty and the
    // call reports success.
    Rules.clear();
    m_loadProblems.clear();
    bool ok = true;
    if (m_settings.Filter) {
        // With lists false, neither list is read and the junk rules are not rebuilt, so the table
        // then holds only the rule file's rows.
        if (lists) {
            loadWhiteList();
            // Counters not yet saved go to the file first: the list read below replaces
            // them, and a list emptied here must never be saved over the file.
            SaveJunkList();
            JunkListChanged = false;
            // The lists are emptied before loading, so while FilterJunkList is off they stay empty
            // and findJunkEntry finds nothing.
            m_junkLines.clear();
            m_junk.clear();
            m_junkReadFailed = false;
            // Junk rules exist only in delete mode. Without FilterJunkListDelete, the list is
            // checked in decideClient instead. Placing them first means FindRule tries them before
            // the file's server rules.
            if (m_settings.FilterJunkList && loadJunkList() && m_settings.FilterJunkListDelete) {
                for (qsizetype i = 0; i < m_junk.size(); ++i) {
                    // An empty entry would catch every message without a sender: no rule.
                    if (m_junk.at(i).name.isEmpty())
                        continue;
                    TRules junk;
                    junk.Text = m_junk.at(i).name;
                    junk.Field = RuleField::From;
                    junk.Action = RuleAction::JunkDeleteOnServer;
                    // The list holds one entry per line, so this index serves both m_junk and
                    // m_junkLines for CountJunkHit.
                    junk.JunkIndex = static_cast<int>(i);
                    // Number 0 marks a rule that does not come from a file row.
                    junk.Number = 0;
                    // Junk entries are domains: a leading "!" is a character, not a negation.
                    junk.Match = RuleText(junk.Text, true);
                    Rules << junk;
                }
            }
        }
        // ok reports only the rule file; problems with the lists are in m_loadProblems.
        ok = loadRuleFile(all);
    }
    // Junk rules count here too.
    ServerRulesPresent = std::any_of(Rules.cbegin(), Rules.cend(), [](const TRules &r) { return ruleInPhase(r, RulePhase::Server); });
    Changed = false;
    return ok;
}

bool THRules::loadRuleFile(bool all)
{
    const QString path = ruleFilePath();
    // A missing rule file means no file rules, and that is not an error.
    if (!QFileInfo::exists(path))
        return true;
    TdyRecords records(path);
    const QString fileName = QString::fromUtf16(kRuleFileName);
    bool readFailed = false;
    if (!records.Load()) {
        // A failed open or a wrong password gives no file rules at all. Only damage lets the rows
        // read before it be used.
        if (records.lastError() != TdyRecords::LoadError::Damaged) {
            m_loadProblems << QStringLiteral("%1 kann nicht gelesen werden.").arg(path);
            filterLog(std::nullopt, fileName, m_loadProblems.last());
            return false;
        }
        // The complete rows before the damage are used; the rest of the file is not.
        readFailed = true;
    }
    for (int row = 0; row < records.RowCount(); ++row) {
        bool fieldOk = false;
        bool actionOk = false;
        const int field = records.text(row, ColField).trimmed().toInt(&fieldOk);
        const int action = records.text(row, ColAction).trimmed().toInt(&actionOk);
        // A skipped row still takes up its row number, so the Number of every later rule remains
        // its row in the file.
        if (!fieldOk || !actionOk) {
            const QString problem = QStringLiteral("Regel %1 übersprungen: %2 ist keine Zahl")
                                        .arg(row + 1)
                                        .arg(!fieldOk ? QStringLiteral("das Feld") : QStringLiteral("die Aktion"));
            m_loadProblems << problem;
            filterLog(std::nullopt, fileName, problem);
            continue;
        }
        // Only the exact text "false" makes a rule inactive. An empty column, as AddSenderRule
        // writes it, means active.
        const bool active = records.text(row, ColActive) != u"false";
        if (!active && !all)
            continue;
        TRules r;
        r.Version = records.text(row, ColVersion);
        r.Text = records.text(row, ColText);
        r.Field = field;
        r.Action = action;
        r.FolderName = records.text(row, ColFolderName);
        r.FolderPath = records.text(row, ColFolderPath);
        bool sizeOk = false;
        // A size that is not a number becomes 0. sizeExceeds treats 0 as no limit, so such a Size
        // rule never matches.
        r.Size = records.text(row, ColSize).trimmed().toLongLong(&sizeOk);
        if (!sizeOk)
            r.Size = 0;
        r.Active = active;
        r.JunkIndex = -1;
        r.Number = row + 1;
        // File rules use the "!" forms, unlike junk rules.
        r.Match = RuleText(r.Text);
        Rules << r;
    }
    if (readFailed) {
        m_loadProblems << QStringLiteral("%1 ist beschädigt: nur die Regeln 1 bis %2 wurden gelesen.")
                              .arg(path)
                              .arg(records.RowCount());
        filterLog(std::nullopt, fileName, m_loadProblems.last());
    }
    // After damage the call returns false even though the rows before the damage are in the table.
    return !readFailed;
}

bool THRules::loadJunkList()
{
    m_junkLines.clear();
    m_junk.clear();
    m_junkReadFailed = false;
    const std::optional<QStringList> lines = readLines(junkListPath());
    if (!lines) {
        // This flag makes SaveJunkList refuse to write the empty m_junkLines over the list.
        m_junkReadFailed = true;
        m_loadProblems << cannotOpenText(junkListPath());
        return false;
    }
    m_junkLines = *lines;
    for (const QString &line : std::as_const(m_junkLines)) {
        // Blank lines give entries with an empty name. Junk rules skip them, and containsUpper
        // never matches an empty needle.
        const QString name = junkEntryName(line);
        m_junk << JunkEntry{name, RuleText::upperText(name)};
    }
    return true;
}

bool THRules::loadWhiteList()
{
    const std::optional<QStringList> lines = readLines(whiteListPath());
    bool ok = true;
    // On failure m_whiteFile keeps the entries of an earlier load, while the address book part is
    // still rebuilt below.
    if (!lines) {
        // A list that exists but cannot be read keeps the entries read before: an empty
        // white list would let the delete rules act on the senders it protects.
        m_loadProblems << cannotOpenText(whiteListPath());
        ok = false;
    } else {
        QStringList entries;
        for (const QString &line : *lines) {
            const QString entry = line.trimmed();
            if (!entry.isEmpty())
                entries << entry;
        }
        // The list is kept sorted and without duplicates; AddToWhiteList's lower_bound relies on
        // that order.
        m_whiteFile = sortedUnique(entries);
    }
    m_whiteBook.clear();
    if (m_settings.WhiteListWithBook && addressBookAddresses) {
        for (const QString &address : addressBookAddresses()) {
            const QString entry = address.trimmed();
            if (!entry.isEmpty())
                m_whiteBook << entry;
        }
    }
    rebuildWhiteSet();
    return ok;
}

// Both parts are stored case-folded, and isWhitelistedAddress folds the address the same way
// before looking it up.
void THRules::rebuildWhiteSet()
{
    m_whiteSet.clear();
    for (const QString &entry : std::as_const(m_whiteFile))
        m_whiteSet.insert(entry.toCaseFolded());
    for (const QString &entry : std::as_const(m_whiteBook))
        m_whiteSet.insert(entry.toCaseFolded());
}

QString THRules::junkEntryName(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    // Example: "@x.example=3 T" gives "@x.example". A line without "=" is the name as a whole.
    return (eq < 0 ? line : line.left(eq)).trimmed();
}

// The counter is the text after "=" up to the first blank. Example: "@x.example=3 T" gives 3. A
// missing, non-numeric, zero or negative counter gives 0.
qint64 THRules::junkEntryCount(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return 0;
    QStringView rest = QStringView(line).mid(eq + 1);
    const qsizetype blank = rest.indexOf(u' ');
    if (blank >= 0)
        rest = rest.left(blank);
    bool ok = false;
    const qint64 count = rest.trimmed().toLongLong(&ok);
    return ok && count > 0 ? count : 0;
}

bool THRules::saveLines(const QString &path, const QStringList &lines)
{
    // Every line, the last included, ends with CR LF; readLines drops the empty piece this leaves
    // at the end.
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += encode8Bit(line);
        bytes += "\r\n";
    }
    const bool existed = QFileInfo::exists(path);
    // QSaveFile writes aside and replaces the file only on commit, so a failed write leaves the
    // old list as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Only a file created here is given owner-only permissions.
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool THRules::SaveJunkList()
{
    if (!JunkListChanged)
        return true;
    // After a failed read, m_junkLines does not hold the list, so nothing is written.
    // JunkListChanged stays set.
    if (m_junkReadFailed)
        return false;
    if (!saveLines(junkListPath(), m_junkLines))
        return false;
    JunkListChanged = false;
    return true;
}

void THRules::CountJunkHit(int junkIndex)
{
    // Indices from junk rules or findJunkEntry refer to m_junkLines as it was at load time.
    if (junkIndex < 0 || junkIndex >= m_junkLines.size())
        return;
    const QString &line = m_junkLines.at(junkIndex);
    const QString name = junkEntryName(line);
    const qint64 count = junkEntryCount(line);
    // Example: "@x.example=4 T" becomes "@x.example=5" followed by the current ISO time. A line
    // without "=" gets "=1", and any text after the counter is replaced.
    m_junkLines[junkIndex] = name + u'=' + QString::number(count + 1) + u' ' + now().toString(Qt::ISODate);
    JunkListChanged = true;
}

// --- matching

bool THRules::matches(const TRules &r, const RuleMessage &message) const
{
    // Any other field value, RuleField::JunkList among them, never matches here.
    switch (r.Field) {
    case RuleField::To:
        return r.Match.matchesUpper(message.upperRecipients());
    case RuleField::From:
        return r.Match.matchesUpper(message.upperSender());
    case RuleField::Subject:
        return r.Match.matchesUpper(message.upperSubject());
    case RuleField::Header:
        return r.Match.matchesUpper(message.upperHeaderText());
    case RuleField::Size:
        if (!sizeExceeds(r.Size, message.size()))
            return false;
        // Only "*" stands for any sender: a rule for a domain never acts on a message
        // without a sender.
        if (r.Text == u"*")
            return true;
        return r.Match.matchesUpper(message.upperSender());
    // The rule matches when no account address appears in the recipients. The equality test
    // matters only for an empty address, which containsUpper never finds: such an address blocks
    // the rule only when the recipients are empty too.
    case RuleField::NotOwnAddress: {
        const QString &recipients = message.upperRecipients();
        for (const QString &address : m_accountUpper) {
            if (containsUpper(recipients, address) || recipients == address)
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

bool THRules::ruleMatches(int index, const RuleMessage &message) const
{
    const TRules *r = rule(index);
    return r && matches(*r, message);
}

int THRules::FindRule(RulePhase phase, const RuleMessage &message) const
{
    // Table order decides: the first rule of the phase that matches wins.
    for (qsizetype i = 0; i < Rules.size(); ++i) {
        const TRules &r = Rules.at(i);
        if (ruleInPhase(r, phase) && matches(r, message))
            return static_cast<int>(i);
    }
    return -1;
}

int THRules::FindRule(RulePhase phase, qint64 size, const QString &headerText, const QString &subject,
                      const QString &sender, const QString &recipients) const
{
    // The temporary RuleMessage lives for the whole call.
    return FindRule(phase, RuleMessage(size, headerText, subject, sender, recipients));
}

int THRules::findJunkEntry(const RuleMessage &message) const
{
    // No setting is checked here; each caller decides whether the junk list applies.
    if (m_junk.isEmpty())
        return -1;
    const QString &fields = message.upperSenderFields();
    for (qsizetype i = 0; i < m_junk.size(); ++i) {
        if (containsUpper(fields, m_junk.at(i).upper))
            return static_cast<int>(i);
    }
    return -1;
}

bool THRules::isWhitelistedAddress(const QString &address) const
{
    // An address that is empty after trimming is never whitelisted.
    const QString key = address.trimmed().toCaseFolded();
    return !key.isEmpty() && m_whiteSet.contains(key);
}

// --- decisions

ServerDecision THRules::decideServer(const RuleMessage &message) const
{
    ServerDecision d;
    if (!m_settings.Filter)
        return d;
    d.rule = FindRule(RulePhase::Server, message);
    if (d.rule < 0)
        return d;
    d.action = Rules.at(d.rule).Action;
    // The white list cancels only deletions. LeaveOnServer stays, and d.rule still names the rule
    // that matched.
    if ((d.action == RuleAction::DeleteOnServer || d.action == RuleAction::JunkDeleteOnServer)
        && isWhitelistedAddress(message.senderAddress())) {
        d.whitelisted = true;
        d.action = RuleAction::None;
    }
    return d;
}

TFolderNode *THRules::findRuleFolder(const TRules &r) const
{
    // Every candidate is tried by exact file name before any is tried ignoring case. Example:
    // "Work.fld" tries "Work.fld" and "Work", then both again ignoring case.
    const QStringList candidates = folderPathCandidates(r.FolderPath);
    for (const QString &name : candidates) {
        if (TFolderNode *node = m_tree.FindFolderByFileName(name))
            return node;
    }
    for (const QString &name : candidates) {
        if (TFolderNode *node = m_tree.findByFileNameIgnoringCase(name))
            return node;
    }
    return nullptr;
}

bool THRules::isFolderEncrypted(const TFolderNode *node) const
{
    // A folder also counts as encrypted when its encrypted file exists on disk, which is checked
    // only when Store is set.
    return node->Data.Encrypted || (Store && QFileInfo::exists(Store->EncryptedFilePath(node->Data)));
}

FilingDecision THRules::decideFiling(RulePhase phase, const RuleMessage &message) const
{
    FilingDecision d;
    if (!m_settings.Filter)
        return d;
    d.rule = FindRule(phase, message);
    if (d.rule < 0)
        return d;
    const TRules &r = Rules.at(d.rule);
    d.action = r.Action;
    TFolderNode *node = findRuleFolder(r);
    // A missing or encrypted folder leaves target unset. The callers then file nothing.
    if (!node) {
        d.folderMissing = true;
        return d;
    }
    d.folder = node;
    if (isFolderEncrypted(node)) {
        d.folderEncrypted = true;
        return d;
    }
    // Only the three filing actions set a target.
    switch (r.Action) {
    case RuleAction::Copy:
        d.target = FilingDecision::Target::Copy;
        break;
    case RuleAction::Move:
        d.target = FilingDecision::Target::Move;
        break;
    case RuleAction::Trash:
        d.target = FilingDecision::Target::Trash;
        break;
    default:
        break;
    }
    return d;
}

FilingDecision THRules::decideClient(const RuleMessage &message) const
{
    FilingDecision d = decideFiling(RulePhase::Client, message);
    // The junk list is consulted only when no client rule matched and filtering is on.
    if (d.rule >= 0 || !m_settings.Filter)
        return d;
    // In delete mode the junk list already acts through the server-phase junk rules. Without a
    // trash folder the junk check is skipped entirely.
    if (m_settings.FilterJunkList && !m_settings.FilterJunkListDelete && m_tree.TrashFolder) {
        const int junk = findJunkEntry(message);
        if (junk >= 0) {
            d.target = FilingDecision::Target::Trash;
            d.action = RuleAction::Trash;
            d.folder = m_tree.TrashFolder;
            d.junkIndex = junk;
        }
    }
    return d;
}

FilingDecision THRules::decideSend(const RuleMessage &message) const
{
    return decideFiling(RulePhase::Send, message);
}

// --- the phases

bool THRules::IsWhitelisted(const RuleMessage &message)
{
    // A match is logged as a side effect.
    if (!isWhitelistedAddress(message.senderAddress()))
        return false;
    transferLog(QStringLiteral("Whitelist:"), message.sender());
    return true;
}

bool THRules::IsWhitelisted(const TIdMessage &message)
{
    // Size 0 is passed because only the sender address is used.
    return IsWhitelisted(RuleMessage(message, 0));
}

int THRules::CheckServerRules(const QString &account, const TIdMessage &message, qint64 size)
{
    const RuleMessage rm(message, size);
    const ServerDecision d = decideServer(rm);
    if (d.rule < 0)
        return RuleAction::None;
    // A whitelisted deletion is logged through IsWhitelisted and treated as no action.
    if (d.whitelisted) {
        IsWhitelisted(rm);
        return RuleAction::None;
    }
    const TRules &r = Rules.at(d.rule);
    // Only junk rules count a hit; their index refers to the junk list.
    if (r.Action == RuleAction::JunkDeleteOnServer && r.JunkIndex >= 0)
        CountJunkHit(r.JunkIndex);
    filterLog(logRule(d.rule), account, rm.sender());
    filterLog(std::nullopt, QStringLiteral("HEADER:"), QStringLiteral("\r\n") + rm.headerText());
    transferLog(account, QStringLiteral("Regel %1: %2").arg(r.Number).arg(describeRule(r)));
    return d.action;
}

// Unlike decideClient, this checks only Filter, not FilterJunkList, and it counts the hit before
// returning Trash.
int THRules::CheckJunkList(const TIdMessage &message)
{
    if (!m_settings.Filter)
        return RuleAction::None;
    const int junk = findJunkEntry(RuleMessage(message, 0));
    if (junk < 0)
        return RuleAction::None;
    CountJunkHit(junk);
    return RuleAction::Trash;
}

bool THRules::fileInto(TFolderNode *node, QByteArrayView source, const QString &account)
{
    if (!Store || !node)
        return false;
    // A negative result from AppendMessage is a failure. The count and the caption change only
    // after a successful append.
    if (Store->AppendMessage(node->Data, source, account, 0) < 0)
        return false;
    ++node->Data.MessageCount;
    m_tree.updateCaption(node, m_settings.MarkNodes);
    return true;
}

// Returns true in every case where the message was not filed elsewhere, and otherwise what
// toStandardFolder gives for the decision.
bool THRules::FileReceivedMessage(const TIdMessage &message, QByteArrayView source, const QString &account)
{
    const RuleMessage rm(message, source.size());
    const FilingDecision d = decideClient(rm);
    if (d.rule >= 0) {
        const TRules &r = Rules.at(d.rule);
        if (d.folderEncrypted) {
            filterLog(logRule(d.rule), account, QStringLiteral("inaktiv Ordner ist verschlüsselt"));
            return true;
        }
        if (d.folderMissing)
            return true;
        transferLog(account, QStringLiteral("Regel %1: %2").arg(r.Number).arg(describeRule(r)));
        filterLog(logRule(d.rule), account, rm.sender());
        if (!fileInto(d.folder, source, account))
            return true;
        return d.toStandardFolder();
    }
    if (d.junkIndex >= 0) {
        // The hit is counted before filing, so it is counted even when filing fails. The result is
        // true exactly when filing failed.
        CountJunkHit(d.junkIndex);
        const QString text = QStringLiteral("Junk in Ordner \"Gelöschte Mails\"");
        transferLog(account, text);
        filterLog(std::nullopt, account, text);
        return !fileInto(d.folder, source, account);
    }
    return true;
}

bool THRules::FileSentMessage(const TIdMessage &message, QByteArrayView source, const QString &account)
{
    // The send phase matches the bare sender address.
    const RuleMessage rm(message, source.size(), RuleMessage::SenderForm::Address);
    const FilingDecision d = decideSend(rm);
    // With no rule or no folder, the message simply goes to the standard folder.
    if (d.rule < 0 || d.folderMissing)
        return true;
    if (d.folderEncrypted) {
        interaction().message(Interaction::Icon::Warning, kTitle,
                              QStringLiteral("Der Ordner für diese Filterregel ist verschlüsselt.\r\n\r\n"
                                             "Die Nachricht wird in den Standardordner übernommen."));
        return true;
    }
    if (!fileInto(d.folder, source, account))
        return true;
    TFolderTree::SetFolderBold(d.folder, true);
    filterLog(logRule(d.rule), account, rm.recipients());
    return d.toStandardFolder();
}

// --- the main window's actions

THRules::AddResult THRules::AddSenderRule(const QString &address)
{
    // A leading "!" would turn the rule into "every sender but this one".
    QString text = senderAddressFromColumn(address);
    // Every leading "!" is removed, not only the first.
    while (text.startsWith(u'!'))
        text.remove(0, 1);
    text = text.trimmed();
    if (text.isEmpty())
        return AddResult::Invalid;
    if (hasControlCharacter(text)) {
        ShowErrorBox(invalidAddressText(text));
        return AddResult::Invalid;
    }
    const QString dir = m_profile.UserDataDir();
    if (dir.isEmpty())
        return AddResult::Failed;
    TdyRecords records(findIgnoringCase(dir, QString::fromUtf16(kRuleFileName)));
    // Nothing is saved after a failed Load. Load has already shown a box when the file could not
    // be opened, so a box is added here only for the other errors.
    if (!records.Load()) {
        // A file that could not be read whole is never written over.
        if (records.lastError() != TdyRecords::LoadError::OpenFailed)
            ShowErrorBox(cannotOpenText(records.FileName));
        return AddResult::Failed;
    }
    for (int row = 0; row < records.RowCount(); ++row) {
        // A rule with the same text counts as present whatever its field or action.
        if (records.text(row, ColText).compare(text, Qt::CaseInsensitive) == 0) {
            interaction().message(Interaction::Icon::Information, kTitle,
                                  QStringLiteral("Für die Adresse %1 ist schon eine Regel vorhanden").arg(text));
            return AddResult::Present;
        }
    }
    const TFolderNode *trash = m_tree.TrashFolder;
    const TNodesRec &standard = kStandardFolders[4];
    // The fields follow the column order from ColVersion to ColActive. CurrentKey is empty after
    // Append, so the row's key becomes "1".
    records.Append();
    records.AddField("1.0");
    records.AddField(text);
    records.AddField(QString::number(RuleField::From));
    records.AddField(QString::number(RuleAction::Trash));
    records.AddField(trash ? trash->Data.Name : QString::fromUtf16(standard.displayName));
    records.AddField(trash ? trash->Data.FileName : QString::fromUtf16(standard.fileBaseName));
    // An empty size loads as 0, and an empty active column loads as active.
    records.AddField(""); // size
    records.AddField(""); // active
    for (int i = 0; i < kTrailingEmptyColumns; ++i)
        records.AddField("");
    records.Post();
    if (!records.Save()) // shows its error
        return AddResult::Failed;
    // Reloading from the file puts the new rule into Rules. With lists true, the junk rules are
    // rebuilt along with it.
    LoadRules(false, true);
    return AddResult::Added;
}

THRules::AddResult THRules::AddToJunkList(const QString &address)
{
    const QString bare = senderAddressFromColumn(address);
    const qsizetype at = bare.indexOf(u'@');
    const QString domain = at < 0 ? QString() : bare.mid(at);
    if (!isUsableJunkDomain(domain)) {
        ShowErrorBox(QStringLiteral("Kann Domainnamen nicht auflösen"));
        return AddResult::Invalid;
    }
    // Counters of this run that are not yet saved would be lost by reading the file.
    SaveJunkList();
    const QString path = junkListPath();
    std::optional<QStringList> lines = readLines(path);
    if (!lines) {
        ShowErrorBox(cannotOpenText(path));
        return AddResult::Failed;
    }
    for (const QString &line : std::as_const(*lines)) {
        // Only the name before "=" is compared, so the counters do not matter.
        if (junkEntryName(line).compare(domain, Qt::CaseInsensitive) == 0) {
            interaction().message(Interaction::Icon::Information, kTitle, alreadyListedText(domain));
            return AddResult::Present;
        }
    }
    if (interaction().ask(Interaction::Icon::Question, kTitle, addQuestionText(domain), Interaction::Buttons::YesNo)
        != Interaction::Answer::Yes)
        return AddResult::Declined;
    *lines << domain + QStringLiteral("=0 ") + now().toString(Qt::ISODate);
    if (!saveLines(path, *lines)) {
        ShowErrorBox(cannotOpenText(path));
        return AddResult::Failed;
    }
    // The table's junk rules point into the list: build them again from the file.
    LoadRules(false, true);
    // Set after LoadRules, which clears it.
    Changed = true;
    return AddResult::Added;
}

THRules::AddResult THRules::AddToWhiteList(const QString &address)
{
    const QString entry = senderAddressFromColumn(address);
    if (entry.isEmpty())
        return AddResult::Invalid;
    if (hasControlCharacter(entry)) {
        ShowErrorBox(invalidAddressText(entry));
        return AddResult::Invalid;
    }
    // The list is re-read from disk first, so entries written to the file meanwhile are kept, and
    // a list that cannot be read is never overwritten.
    if (!loadWhiteList()) {
        ShowErrorBox(cannotOpenText(whiteListPath()));
        return AddResult::Failed;
    }
    // Only the file's entries are checked, so an address known only from the address book can
    // still be added to the file.
    if (m_whiteFile.contains(entry, Qt::CaseInsensitive)) {
        interaction().message(Interaction::Icon::Information, kTitle, alreadyListedText(entry));
        return AddResult::Present;
    }
    if (interaction().ask(Interaction::Icon::Question, kTitle, addQuestionText(entry), Interaction::Buttons::YesNo)
        != Interaction::Answer::Yes)
        return AddResult::Declined;
    QStringList entries = m_whiteFile;
    // Inserting at lower_bound keeps the order that sortedUnique gave.
    entries.insert(std::lower_bound(entries.begin(), entries.end(), entry, lessIgnoringCase), entry);
    if (!saveLines(whiteListPath(), entries)) {
        ShowErrorBox(cannotOpenText(whiteListPath()));
        return AddResult::Failed;
    }
    // The entries in memory change only after the file has been written.
    m_whiteFile = entries;
    rebuildWhiteSet();
    Changed = true;
    return AddResult::Added;
}

} // namespace tarvio
