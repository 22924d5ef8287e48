/*
 * Builds the non-modal connection test dialog and connects it to its own Pinger. The server box
 * lists the incoming and the outgoing host of each account and also takes typed names. Start
 * checks the online state and the name, disables the button and starts the pinger with the field's
 * time-out. Echo results become rows of the tree; every other result and every status text becomes
 * a line of the status box. The pinger's finished signal enables Start again and emits
 * testFinished, and closing the window deletes it along with the Pinger, whose destructor stops a
 * running test.
 */
#include "online/dialogs/ConnectionTestWindow.h"

#include "accounts/Accounts.h"
#include "accounts/dialogs/AccountInput.h"
#include "online/InternetConnection.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvio {

namespace {

bool onlyDigits(const QString &text)
{
    // An empty text passes, so the field may be cleared; timeoutMs then falls back to 5000.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

QStringList ConnectionTestWindow::serverList(const QList<TKonto> &accounts)
{
    QStringList servers;
    // Two entries per account, even when a name is empty or repeats.
    for (const TKonto &account : accounts)
        servers << account.Pop3Host << account.SmtpHost;
    return servers;
}

ConnectionTestWindow::ConnectionTestWindow(const QList<TKonto> &accounts, QWidget *parent)
    : QDialog(parent)
    , m_pinger(this)
    , m_server(new QComboBox(this))
    , m_timeout(new QLineEdit(QString::number(kDefaultTimeoutMs), this))
    , m_start(new QPushButton(tr("Start"), this))
    , m_results(new QTreeWidget(this))
    , m_status(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("connectionTest"));
    setWindowTitle(tr("Verbindungstest"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    m_server->setObjectName(QStringLiteral("server"));
    m_server->setEditable(true);
    // Typed names stay in the edit text and are not added to the list.
    m_server->setInsertPolicy(QComboBox::NoInsert);
    m_server->addItems(serverList(accounts));
    if (m_server->count() > 0)
        m_server->setCurrentIndex(0);

    m_timeout->setObjectName(QStringLiteral("timeout"));
    // digits only; anything else beeps and stays out
    m_timeout->setValidator(new RefusingValidator(onlyDigits, m_timeout));

    m_start->setObjectName(QStringLiteral("start"));
    m_start->setDefault(true);

    m_results->setObjectName(QStringLiteral("results"));
    m_results->setHeaderLabels({tr("Versuch"), tr("IP"), tr("TTL"), tr("Zeit")});
    m_results->setRootIsDecorated(false);
    m_results->setSelectionMode(QAbstractItemView::NoSelection);
    m_results->header()->setStretchLastSection(true);

    m_status->setObjectName(QStringLiteral("status"));
    m_status->setReadOnly(true);

    auto *serverLabel = new QLabel(tr("Server:"), this);
    serverLabel->setBuddy(m_server);
    auto *timeoutLabel = new QLabel(tr("TimeOut (ms)"), this);
    timeoutLabel->setBuddy(m_timeout);
    auto *top = new QGridLayout;
    top->addWidget(serverLabel, 0, 0);
    top->addWidget(m_server, 0, 1);
    top->addWidget(timeoutLabel, 0, 2);
    top->addWidget(m_timeout, 0, 3);
    top->addWidget(m_start, 0, 4);
    top->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_results, 2);
    layout->addWidget(m_status, 1);

    connect(m_start, &QPushButton::clicked, this, &ConnectionTestWindow::Start);
    connect(&m_pinger, &Pinger::statusText, this, &ConnectionTestWindow::addStatusLine);
    connect(&m_pinger, &Pinger::result, this, &ConnectionTestWindow::showResult);
    connect(&m_pinger, &Pinger::finished, this, &ConnectionTestWindow::requestsFinished);
    resize(520, 380);
}

int ConnectionTestWindow::timeoutMs() const
{
    bool ok = false;
    const int value = m_timeout->text().toInt(&ok);
    // Digits that overflow an int also fail the conversion, e.g. "99999999999" gives 5000; "0" is
    // passed on, and Pinger raises it to 1 ms.
    return ok ? value : kDefaultTimeoutMs;
}

QStringList ConnectionTestWindow::statusLines() const
{
    QStringList lines = m_status->toPlainText().split(u'\n');
    // An empty box splits into one empty string, which is reported as no lines.
    if (lines.size() == 1 && lines.first().isEmpty())
        lines.clear();
    return lines;
}

void ConnectionTestWindow::addStatusLine(const QString &line)
{
    m_status->appendPlainText(line);
}

void ConnectionTestWindow::Start()
{
    // A second click while a test is running does nothing.
    if (m_pinger.isRunning())
        return;
    if (!IsOnline()) {
        addStatusLine(tr("Test nicht möglich. Offline"));
        return;
    }
    const QString host = m_server->currentText().trimmed();
    // The name is checked here as well, so a refused name gets a status line instead of a silent
    // refusal from Pinger::start.
    if (!isAcceptableHost(host)) {
        addStatusLine(tr("Ungültiger Servername: \"%1\"").arg(host));
        return;
    }
    m_start->setEnabled(false);
    m_results->clear();
    m_host = host;
    addStatusLine(tr("Starte Anfrage an %1").arg(host));
    // Should the pinger still refuse, finishing at once enables Start again and emits
    // testFinished.
    if (!m_pinger.start(host, timeoutMs()))
        requestsFinished();
}

void ConnectionTestWindow::showResult(const PingResult &result)
{
    if (result.status != PingResult::Status::Echo) {
        // The line names the host of the test, not the address in the result.
        addStatusLine(pingResultLine(result, m_host));
        return;
    }
    auto *row = new QTreeWidgetItem(m_results);
    row->setText(0, QString::number(result.sequence));
    row->setText(1, result.address);
    // A ttl of -1 leaves the cell empty.
    row->setText(2, result.ttl >= 0 ? QString::number(result.ttl) : QString());
    row->setText(3, pingTimeText(result.timeMs));
}

void ConnectionTestWindow::requestsFinished()
{
    // No closing lines are written once the window is hidden; the empty line separates one test
    // from the next.
    if (isVisible()) {
        addStatusLine(tr("Beende Anfrage an %1").arg(m_host));
        addStatusLine(QString());
    }
    m_start->setEnabled(true);
    Q_EMIT testFinished();
}

ConnectionTestWindow *openConnectionTest(const QList<TKonto> &accounts, QWidget *parent)
{
    // WA_DeleteOnClose frees the window when it is closed, so the returned pointer is valid only
    // until then.
    auto *window = new ConnectionTestWindow(accounts, parent);
    window->show();
    return window;
}

} // namespace tarvio
