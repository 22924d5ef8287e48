#pragma once
// The task window "Postein-, ausgang": the accounts of a receive run with their status,
// the list of errors, the labels of the current message, a progress bar and the time-out
// counter. It shows what the run reports (ReceiveView); its cancel button asks the run to
// stop.

#include "receive/ReceiveTypes.h"

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;

namespace tarvio {

class TfmAufgabe : public QDialog, public ReceiveView
{
public:
    explicit TfmAufgabe(QWidget *parent = nullptr);

    // Called by the cancel button "Abbru&ch".
    std::function<void()> onCancel;
    // Whether the window may come to the front at the start of a run (the main window is
    // the active one).
    std::function<bool()> mayShow;

    // ReceiveView
    void runStarted(bool headersOnly) override;
    void rowsListed(const QList<TaskRow> &rows) override;
    void accountStarted(int row) override;
    void rowStatus(int row, const QString &text) override;
    void rowChecked(int row) override;
    void errorAdded(const TaskError &error) override;
    void statusText(const QString &text) override;
    void label(TaskLabel which, const QString &text) override;
    void progress(qint64 position, qint64 maximum) override;
    void timeoutCounter(int secondsLeft) override;
    void runFinished(bool keepOpen) override;

    // For tests and the tray: the widgets.
    QTreeWidget *accountList() const { return m_accounts; }
    QTreeWidget *errorList() const { return m_errors; }
    QTabWidget *pages() const { return m_pages; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *hideButton() const { return m_hide; }
    QString labelText(TaskLabel which) const;
    QString statusBarText() const;

private:
    void cancelClicked();

    QTabWidget *m_pages = nullptr;
    QTreeWidget *m_accounts = nullptr;
    QTreeWidget *m_errors = nullptr;
    QLabel *m_index = nullptr;
    QLabel *m_size = nullptr;
    QLabel *m_work = nullptr;
    QLabel *m_total = nullptr;
    QProgressBar *m_progress = nullptr;
    QStatusBar *m_status = nullptr;
    QPushButton *m_hide = nullptr;
    QPushButton *m_cancel = nullptr;
    int m_currentRow = -1;
};

} // namespace tarvio
