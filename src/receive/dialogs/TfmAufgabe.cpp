/*
 * The task window of a receive run: a non-modal dialog with the page "Aufgabe" (account rows, four
 * labels, a progress bar) and the page "Fehler" (the error list), whose methods take the
 * ReceiveView calls of a run on the GUI thread. runStarted resets both pages and the buttons,
 * rowsListed rebuilds the rows, and accountStarted records the current row that cancelClicked
 * later marks. runFinished either keeps the window open on "Fehler" or hides it. The cancel button
 * only updates the window and hands the request on through onCancel.
 */
#include "receive/dialogs/TfmAufgabe.h"

#include "icons/AppIcon.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvio {

namespace {

// A flat, single-selection list whose last column takes the remaining width; the dialog's two
// lists are both built this way.
QTreeWidget *makeList(QWidget *parent, const QStringList &headers)
{
    auto *list = new QTreeWidget(parent);
    list->setHeaderLabels(headers);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->header()->setStretchLastSection(true);
    return list;
}

} // namespace

TfmAufgabe::TfmAufgabe(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Postein-, ausgang"));
    setWindowIcon(appIcon(AppIcon::ReceiveAll));
    setModal(false);

    m_pages = new QTabWidget(this);
    auto *taskPage = new QWidget(m_pages);
    auto *taskLayout = new QVBoxLayout(taskPage);
    m_accounts = makeList(taskPage, {tr("Konto"), tr("Status")});
    m_accounts->setColumnWidth(0, 160);
    taskLayout->addWidget(m_accounts, 1);
    auto *labels = new QFormLayout;
    m_index = new QLabel(taskPage);
    m_size = new QLabel(taskPage);
    m_work = new QLabel(taskPage);
    m_total = new QLabel(taskPage);
    labels->addRow(tr("Mail: "), m_index);
    labels->addRow(tr("Bytes: "), m_size);
    labels->addRow(tr("Aktuell:"), m_work);
    labels->addRow(tr("Gesamt:"), m_total);
    taskLayout->addLayout(labels);
    m_progress = new QProgressBar(taskPage);
    m_progress->setTextVisible(false);
    taskLayout->addWidget(m_progress);
    m_pages->addTab(taskPage, tr("Aufgabe"));

    m_errors = makeList(m_pages, {tr("Datum/Uhrzeit"), tr("Konto"), tr("Fehlermeldung")});
    m_errors->setColumnWidth(0, 130);
    m_errors->setColumnWidth(1, 110);
    m_pages->addTab(m_errors, tr("Fehler"));

    auto *buttons = new QDialogButtonBox(this);
    m_hide = buttons->addButton(tr("&Ausblenden"), QDialogButtonBox::RejectRole);
    m_cancel = buttons->addButton(tr("Abbru&ch"), QDialogButtonBox::ActionRole);
    // Both "&Ausblenden" and, after runFinished(true), "&Schließen" only hide the dialog; the run
    // is not touched.
    connect(m_hide, &QPushButton::clicked, this, &QDialog::hide);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelClicked(); });

    m_status = new QStatusBar(this);
    m_status->setSizeGripEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addWidget(buttons);
    layout->addWidget(m_status);
    resize(520, 400);
}

// Reads back what label() last set; a value outside the enum gives an empty string.
QString TfmAufgabe::labelText(TaskLabel which) const
{
    switch (which) {
    case TaskLabel::MailIndex:
        return m_index->text();
    case TaskLabel::MailSize:
        return m_size->text();
    case TaskLabel::WorkCount:
        return m_work->text();
    case TaskLabel::MailboxSize:
        return m_total->text();
    }
    return {};
}

// Empty when no message is shown, e.g. after timeoutCounter(-1) or runFinished.
QString TfmAufgabe::statusBarText() const
{
    return m_status->currentMessage();
}

void TfmAufgabe::runStarted(bool headersOnly)
{
    // Every run starts on the page "Aufgabe" with an empty error list; the button text and the
    // cancel button are restored because runFinished(true) renamed the one and hid the other.
    Q_UNUSED(headersOnly);
    m_errors->clear();
    m_pages->setCurrentIndex(0);
    m_hide->setText(tr("&Ausblenden"));
    m_cancel->setVisible(true);
    m_cancel->setEnabled(true);
    // Without a mayShow callback the window is always shown.
    if (!mayShow || mayShow()) {
        show();
        raise();
    }
}

void TfmAufgabe::rowsListed(const QList<TaskRow> &rows)
{
    m_accounts->clear();
    // With -1, a cancel before any account started finds no row to mark, since topLevelItem(-1)
    // gives null.
    m_currentRow = -1;
    for (const TaskRow &row : rows) {
        auto *item = new QTreeWidgetItem(m_accounts, {row.account, row.status});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
        if (row.leaveOnServer)
            item->setIcon(0, appIcon(AppIcon::LeaveOnServer));
    }
}

void TfmAufgabe::accountStarted(int row)
{
    m_currentRow = row;
    if (QTreeWidgetItem *item = m_accounts->topLevelItem(row)) {
        m_accounts->setCurrentItem(item);
        m_accounts->scrollToItem(item);
    }
    // The total ("Gesamt:") is kept across accounts here; only cancelClicked clears it too.
    for (QLabel *label : {m_index, m_size, m_work})
        label->clear();
    m_progress->reset();
}

void TfmAufgabe::rowStatus(int row, const QString &text)
{
    if (QTreeWidgetItem *item = m_accounts->topLevelItem(row))
        item->setText(1, text);
}

void TfmAufgabe::rowChecked(int row)
{
    if (QTreeWidgetItem *item = m_accounts->topLevelItem(row))
        item->setCheckState(0, Qt::Checked);
}

void TfmAufgabe::errorAdded(const TaskError &error)
{
    // The time arrives right-aligned in 16 characters, so the padding is trimmed for the column.
    new QTreeWidgetItem(m_errors, {error.when.trimmed(), error.account, error.text});
}

void TfmAufgabe::statusText(const QString &text)
{
    Q_UNUSED(text); // the main window's status bar shows it
}

void TfmAufgabe::label(TaskLabel which, const QString &text)
{
    switch (which) {
    case TaskLabel::MailIndex:
        m_index->setText(text);
        break;
    case TaskLabel::MailSize:
        m_size->setText(text);
        break;
    case TaskLabel::WorkCount:
        m_work->setText(text);
        break;
    case TaskLabel::MailboxSize:
        m_total->setText(text);
        break;
    }
}

void TfmAufgabe::progress(qint64 position, qint64 maximum)
{
    // A maximum of 0 or less resets the bar, as ReceiveView documents.
    if (maximum <= 0) {
        m_progress->reset();
        return;
    }
    // A bar counts in int: large sizes go in kilobytes.
    const qint64 scale = maximum > std::numeric_limits<int>::max() / 2 ? 1024 : 1;
    m_progress->setMaximum(static_cast<int>(maximum / scale));
    m_progress->setValue(static_cast<int>(std::min(position, maximum) / scale));
}

void TfmAufgabe::timeoutCounter(int secondsLeft)
{
    if (secondsLeft < 0)
        m_status->clearMessage();
    else
        m_status->showMessage(tr("Timeout: %1").arg(secondsLeft));
}

void TfmAufgabe::runFinished(bool keepOpen)
{
    // Page 1 is "Fehler".
    if (keepOpen) {
        m_pages->setCurrentIndex(1);
        m_hide->setText(tr("&Schließen"));
        m_cancel->setVisible(false);
        show();
        raise();
    } else {
        hide();
    }
    m_status->clearMessage();
}

void TfmAufgabe::cancelClicked()
{
    // Shown again in case it was hidden, so the "Userabbruch" status is visible; the button stays
    // disabled until the next runStarted.
    show();
    if (QTreeWidgetItem *item = m_accounts->topLevelItem(m_currentRow))
        item->setText(1, tr("Userabbruch. Bitte warten..."));
    for (QLabel *label : {m_index, m_size, m_work, m_total})
        label->clear();
    m_cancel->setEnabled(false);
    m_status->clearMessage();
    if (onCancel)
        onCancel();
}

} // namespace tarvio
