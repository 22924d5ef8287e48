#pragma once
// "Ordner komprimieren....": the window of CompactAllFolders with the folder being compacted
// and a progress bar that follows the read position in its mail file.

#include "store/Maintenance.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace tarvio {

class CompactionWindow : public QDialog, public CompactionObserver
{
    Q_OBJECT
public:
    explicit CompactionWindow(QWidget *parent = nullptr);

    void compactionStarted(const QString &caption, qint64 fileSize) override;
    void compactionsFinished() override;
    void progress(qint64 done, qint64 total) override;
    void turnEventLoop() override;

    QString folderText() const;
    int progressValue() const;

private:
    QLabel *m_folder;
    QProgressBar *m_progress;
    // Positions are shown in steps that fit the bar's int range.
    qint64 m_scale = 1;
};

// Compacts every folder with the window shown (the menu action "Alle Ordner komprimieren"
// with threshold 0).
int CompactAllFoldersWithWindow(const TFolderTree &tree, MailStore &store, qint64 thresholdMegabytes,
                                QWidget *parent = nullptr);

} // namespace tarvio
