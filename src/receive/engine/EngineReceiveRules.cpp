/*
 * Adapts THRules to the receive run's ReceiveRules interface. A run brackets its calls between
 * beginRun, which reloads the rules when they are flagged for reload, and endRun, which saves the
 * junk list when it changed. serverPhase and clientPhase translate the rule engine's actions and
 * targets into the run's own result enums. filed runs after the run has tried to store a message:
 * it counts the junk hit and writes the filter log entry. marks serves the headers-only case and
 * acts on nothing.
 */
#include "receive/engine/EngineReceiveRules.h"

#include "mime/Message.h"
#include "rules/Rules.h"
#include "transport/log/TransferLog.h"

namespace tarvio {

EngineReceiveRules::EngineReceiveRules(THRules &rules, TransferLogs *logs)
    : m_rules(rules)
    , m_logs(logs)
{
}

void EngineReceiveRules::beginRun()
{
    if (m_rules.RulesToBeReloaded)
        m_rules.LoadRules(false, true);
}

void EngineReceiveRules::endRun()
{
    if (m_rules.JunkListChanged)
        m_rules.SaveJunkList();
}

bool EngineReceiveRules::hasServerRules() const
{
    return m_rules.ServerRulesPresent;
}

ServerRuleResult EngineReceiveRules::serverPhase(const QString &account, const TIdMessage &header, qint64 size)
{
    ServerRuleResult result;
    // Only leave-on-server and the two delete actions are mapped; any other action leaves result
    // with its default-constructed action.
    switch (m_rules.CheckServerRules(account, header, size)) {
    case RuleAction::LeaveOnServer:
        result.action = ServerRuleResult::Action::LeaveOnServer;
        break;
    case RuleAction::DeleteOnServer:
    case RuleAction::JunkDeleteOnServer:
        result.action = ServerRuleResult::Action::DeleteOnServer;
        break;
    default:
        break;
    }
    return result;
}

FilingResult EngineReceiveRules::clientPhase(const QString &account, const TIdMessage &message,
                                             const QList<QByteArray> &lines)
{
    Q_UNUSED(account);
    // The size is rebuilt from the lines, each counted with two bytes for the CR LF that ended it:
    // lines of 10 and 0 bytes give 14.
    qint64 size = 0;
    for (const QByteArray &line : lines)
        size += line.size() + 2;
    const FilingDecision decision = m_rules.decideClient(RuleMessage(message, size));
    FilingResult result;
    result.rule = decision.rule;
    result.junkIndex = decision.junkIndex;
    switch (decision.target) {
    case FilingDecision::Target::Standard:
        result.target = FilingResult::Target::Inbox;
        break;
    case FilingDecision::Target::Copy:
        result.target = FilingResult::Target::Copy;
        break;
    case FilingDecision::Target::Move:
        result.target = FilingResult::Target::Move;
        break;
    case FilingDecision::Target::Trash:
        result.target = FilingResult::Target::Trash;
        break;
    }
    result.folder = decision.folder;
    // A folder the rule must not use (encrypted, missing): the message goes to the inbox.
    const bool toFolder = result.target == FilingResult::Target::Copy || result.target == FilingResult::Target::Move;
    if (toFolder && (!decision.folder || decision.folderEncrypted || decision.folderMissing)) {
        result.target = FilingResult::Target::Inbox;
        result.folder = nullptr;
    }
    return result;
}

void EngineReceiveRules::filed(const QString &account, const TIdMessage &message, const FilingResult &decision,
                               bool stored)
{
    // Nothing is counted or logged for a message that was not stored.
    if (!stored)
        return;
    if (decision.junkIndex >= 0)
        m_rules.CountJunkHit(decision.junkIndex);
    // The junk hit is counted before this check, so a junk match with no valid rule index
    // (negative or past the list) is still counted but not logged.
    if (decision.rule < 0 || decision.rule >= m_rules.Rules.size())
        return;
    // The logs given at construction come first, then the process-wide logs; with neither, nothing
    // is written. The sender is logged by name, or by address when the name is empty.
    TransferLogs *logs = m_logs ? m_logs : TransferLogs::current();
    if (logs) {
        logs->WriteFilterLog(FilterLogRule{m_rules.Rules[decision.rule].Number, m_rules.DescribeRule(decision.rule)},
                             account, message.From.Name.isEmpty() ? message.From.Address : message.From.Name);
    }
}

HeaderMarks EngineReceiveRules::marks(const QString &account, const TIdMessage &header, qint64 size)
{
    Q_UNUSED(account);
    const RuleMessage message(header, size);
    HeaderMarks marks;
    // A matching server rule decides the marks alone: clientRule stays unset and the client rules
    // are not searched.
    if (m_rules.ServerRulesPresent) {
        const ServerDecision server = m_rules.decideServer(message);
        if (server.rule >= 0) {
            marks.serverRule = true;
            marks.serverRuleDeletes = server.action == RuleAction::DeleteOnServer
                || server.action == RuleAction::JunkDeleteOnServer;
            return marks;
        }
    }
    // Reached without server rules or without a server match; the mark only says whether some
    // client rule matches, judged with the size passed in.
    marks.clientRule = m_rules.FindRule(RulePhase::Client, message) >= 0;
    return marks;
}

} // namespace tarvio
