#pragma once
// Turns SIGTERM, SIGINT and SIGHUP (the end of a session, Ctrl+C) into a Qt signal on the
// GUI thread, so the program can close down in order instead of dying mid-write.

#include <QObject>

class QSocketNotifier;

namespace tarvio {

class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace tarvio
