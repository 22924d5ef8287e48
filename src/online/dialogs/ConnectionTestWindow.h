#pragma once
// "Verbindungstest": sends four ICMP echo requests to a server of the accounts (or any host
// typed into the box) and lists the answers. Not modal; it frees itself when closed, which
// also ends requests still running.

#include "online/Pinger.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace tarvio {

struct TKonto;

class ConnectionTestWindow : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 5000;

    explicit ConnectionTestWindow(const QList<TKonto> &accounts, QWidget *parent = nullptr);

    // The incoming and the outgoing server of every account, in account order (equal names
    // stay apart).
    static QStringList serverList(const QList<TKonto> &accounts);

    // "Start": with the system offline only the line "Test nicht möglich. Offline";
    // otherwise the requests to the chosen server begin.
    void Start();
    // The time-out field's number; 5000 when it holds none.
    int timeoutMs() const;

    QComboBox *serverBox() const { return m_server; }
    QLineEdit *timeoutEdit() const { return m_timeout; }
    QPushButton *startButton() const { return m_start; }
    QTreeWidget *resultList() const { return m_results; }
    QPlainTextEdit *statusBox() const { return m_status; }
    Pinger &pinger() { return m_pinger; }
    // The lines of the status box.
    QStringList statusLines() const;

Q_SIGNALS:
    // A test ended (after its last line).
    void testFinished();

private:
    void addStatusLine(const QString &line);
    void showResult(const PingResult &result);
    void requestsFinished();

    Pinger m_pinger;
    QComboBox *m_server;
    QLineEdit *m_timeout;
    QPushButton *m_start;
    QTreeWidget *m_results;
    QPlainTextEdit *m_status;
    QString m_host;
};

// Opens a new connection test window for the accounts, owned by parent until it is closed.
ConnectionTestWindow *openConnectionTest(const QList<TKonto> &accounts, QWidget *parent);

} // namespace tarvio
