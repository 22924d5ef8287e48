#pragma once
// The rule engine as the receive run asks it: the server phase before a message is
// fetched, the client phase for a fetched one, the marks of a headers-only run, and the
// junk counters and filter log once the run has filed a message.

#include "receive/ReceiveRules.h"

namespace tarvio {

class THRules;
class TransferLogs;

class EngineReceiveRules final : public ReceiveRules
{
public:
    // logs: where the filter entries of filed messages go (null: the process-wide logs).
    EngineReceiveRules(THRules &rules, TransferLogs *logs = nullptr);

    void beginRun() override;
    void endRun() override;
    bool hasServerRules() const override;
    ServerRuleResult serverPhase(const QString &account, const TIdMessage &header, qint64 size) override;
    FilingResult clientPhase(const QString &account, const TIdMessage &message, const QList<QByteArray> &lines) override;
    void filed(const QString &account, const TIdMessage &message, const FilingResult &decision, bool stored) override;
    HeaderMarks marks(const QString &account, const TIdMessage &header, qint64 size) override;

private:
    THRules &m_rules;
    TransferLogs *m_logs;
};

} // namespace tarvio
