/*
 * Shows the progress of CompactAllFolders as a CompactionObserver, with the caption of the folder
 * being compacted and a bar tracking progress through its mail file. compactionStarted resets the
 * bar for each folder and shows the window. progress moves the bar, and compactionsFinished hides
 * it.
 */
#include "store/dialogs/CompactionWindow.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tarvio {

CompactionWindow::CompactionWindow(QWidget *parent)
    : QDialog(parent)
    , m_folder(new QLabel(this))
    , m_progress(new QProgressBar(this))
{
    setWindowTitle(tr("Ordner komprimieren...."));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("komprimiere Ordner:"), this));
    layout->addWidget(m_folder);
    layout->addWidget(m_progress);
    // A 0..0 range makes the bar a busy indicator until the first folder starts.
    m_progress->setRange(0, 0);
    resize(360, 120);
}

void CompactionWindow::compactionStarted(const QString &caption, qint64 fileSize)
{
    m_folder->setText(caption);
    m_scale = 1;
    // Halves the bar's resolution until the size fits an int; a 5,000,000,000-byte file gives
    // scale 4 and a range of 0..1,250,000,000.
    while (fileSize / m_scale > std::numeric_limits<int>::max())
        m_scale *= 2;
    m_progress->setRange(0, static_cast<int>(fileSize / m_scale));
    m_progress->setValue(0);
    if (!isVisible())
        show();
    // Repaints at once, so the new caption shows before control returns to the event loop.
    repaint();
}

void CompactionWindow::compactionsFinished()
{
    hide();
}

void CompactionWindow::progress(qint64 done, qint64 total)
{
    Q_UNUSED(total);
    // Clamped to the bar's maximum so a position past the starting size cannot overflow the range.
    m_progress->setValue(static_cast<int>(qMin<qint64>(done / m_scale, m_progress->maximum())));
}

void CompactionWindow::turnEventLoop()
{
    // Lets the window repaint and handle input between steps of a compaction.
    QApplication::processEvents();
}

QString CompactionWindow::folderText() const
{
    return m_folder->text();
}

int CompactionWindow::progressValue() const
{
    return m_progress->value();
}

int CompactAllFoldersWithWindow(const TFolderTree &tree, MailStore &store, qint64 thresholdMegabytes, QWidget *parent)
{
    // The window lives on the stack for the duration of the call and is passed to
    // CompactAllFolders as its observer.
    CompactionWindow window(parent);
    return CompactAllFolders(tree, store, thresholdMegabytes, &window);
}

} // namespace tarvio
