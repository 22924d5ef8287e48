/*
 * Lets the user copy a message's attachments to disk. ReadAttach fills a two-column tree, either
 * from the preview strip's items or from model rows. rows() reads the tree back at the moment of a
 * save. saveSelected and saveSelectedAs hand those rows to SaveAttachments or SaveAttachmentAs,
 * and apply writes any changed folder into the shared UserSettings and into the folder field. The
 * folder chooser and the save-file dialog are reached only through the replaceable chooseFolder
 * and chooseSaveFile members, which the constructor fills with Qt's dialogs.
 */
#include "read/save/widgets/SaveAttachmentDialog.h"

#include "platform/SafePath.h"
#include "profile/UserSettings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvio {

namespace {

// Start folder for the chooser when the field is empty or names no existing folder; QStandardPaths
// returns an empty string when no documents location is known.
QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

TfmSaveAttachment::TfmSaveAttachment(UserSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setWindowTitle(tr("Anhang speichern..."));
    // Column 0 holds the caption and column 1 the stored file; rows() and saveSelectedAs read them
    // back by these indexes.
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lvAttach"));
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    // Extended selection lets "&Speichern" take several rows at once, while "Speichern unter..."
    // takes exactly one.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    // A save reads the field's text rather than the setting, so a folder typed here is used
    // without "Durchsuchen".
    m_dir = new QLineEdit(m_settings.PathSaveAttach, this);
    m_dir->setObjectName(QStringLiteral("eDir"));
    auto *browseButton = new QPushButton(tr("Durchsuchen"), this);
    m_save = new QPushButton(tr("&Speichern"), this);
    m_save->setDefault(true);
    m_saveAs = new QPushButton(tr("Speichern unter..."), this);
    auto *cancel = new QPushButton(tr("Abbrechen"), this);
    auto *markAll = new QPushButton(tr("alle Markieren"), this);

    // Both hooks return an empty string for a cancel, which browse and saveSelectedAs treat as
    // doing nothing.
    chooseFolder = [this](const QString &start) {
        return QFileDialog::getExistingDirectory(this, tr("Verzeichnis wählen"), start);
    };
    // The dialog opens at the suggested path with its file name preselected. It appends suffix
    // when the user types a name without one, and returns a path only when accepted with a file.
    chooseSaveFile = [this](const QString &suggested, const QString &suffix) {
        QFileDialog dialog(this, tr("Speichern unter"), suggested);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(suffix);
        dialog.selectFile(QFileInfo(suggested).fileName());
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };

    connect(browseButton, &QPushButton::clicked, this, &TfmSaveAttachment::browse);
    // The lambdas drop the returned SaveAttachmentsResult, which the clicked signal has no use
    // for.
    connect(m_save, &QPushButton::clicked, this, [this] { saveSelected(); });
    connect(m_saveAs, &QPushButton::clicked, this, [this] { saveSelectedAs(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(markAll, &QPushButton::clicked, this, &TfmSaveAttachment::selectAllRows);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &TfmSaveAttachment::updateButtons);

    auto *dirRow = new QHBoxLayout;
    dirRow->addWidget(m_dir, 1);
    dirRow->addWidget(browseButton);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(markAll);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_saveAs);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(new QLabel(tr("Verzeichnis wählen:"), this));
    layout->addLayout(dirRow);
    layout->addLayout(buttons);
    resize(520, 340);
    // With no rows yet nothing is selected, so "Speichern unter..." starts disabled.
    updateButtons();
}

// Caption comes from the item text and the stored file from Qt::UserRole. Icons go into a parallel
// list, matched to rows by index.
void TfmSaveAttachment::ReadAttach(const QListWidget &list)
{
    // An empty strip leaves the rows shown earlier in place.
    if (list.count() == 0)
        return;
    QList<AttachmentRow> rows;
    QList<QIcon> icons;
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem *item = list.item(i);
        rows.append(AttachmentRow{item->text(), item->data(Qt::UserRole).toString(), item->isSelected()});
        icons.append(item->icon());
    }
    ReadAttach(rows, icons);
}

void TfmSaveAttachment::ReadAttach(const QList<AttachmentRow> &rows, const QList<QIcon> &icons)
{
    if (rows.isEmpty())
        return;
    // Old rows are removed first, so a second call replaces the list instead of appending to it.
    m_list->clear();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto *item = new QTreeWidgetItem(m_list, {rows[i].caption, rows[i].storedFile});
        // Icons match rows by index; with one icon and three rows, only the first row gets an
        // icon.
        if (i < icons.size())
            item->setIcon(0, icons[i]);
        // The strip's selection carries over, so rows marked in the preview are saved by a plain
        // "&Speichern".
        item->setSelected(rows[i].selected);
    }
    updateButtons();
}

// Built fresh from the tree's columns, so a save uses the selection current at the moment of the
// call.
QList<AttachmentRow> TfmSaveAttachment::rows() const
{
    QList<AttachmentRow> rows;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_list->topLevelItem(i);
        rows.append(AttachmentRow{item->text(0), item->text(1), item->isSelected()});
    }
    return rows;
}

// Only a result reporting a changed folder touches the settings. Changed is set on them, and the
// field shows the new folder for the next save.
void TfmSaveAttachment::apply(const SaveAttachmentsResult &result)
{
    if (!result.settingsChanged)
        return;
    m_settings.PathSaveAttach = result.pathSaveAttach;
    m_settings.Changed = true;
    m_dir->setText(result.pathSaveAttach);
}

// The folder comes from the field's text, and the stored setting is passed alongside. The dialog
// closes with accept unless the result asks to keep it open; the result is returned either way.
SaveAttachmentsResult TfmSaveAttachment::saveSelected()
{
    const SaveAttachmentsResult result = SaveAttachments(rows(), m_dir->text(), m_settings.PathSaveAttach);
    apply(result);
    if (!result.keepOpen)
        accept();
    return result;
}

// Returns a default result unless exactly one row is selected; the button is disabled otherwise,
// but the method can also be called directly.
SaveAttachmentsResult TfmSaveAttachment::saveSelectedAs()
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (selected.size() != 1)
        return {};
    const AttachmentRow row{selected.first()->text(0), selected.first()->text(1), true};
    // The suggestion is a file name of the start folder, whatever the caption holds.
    const QString name = safePathComponent(row.caption);
    // The suggestion lies in the saved folder, not the field's folder. For example, a component
    // "a.pdf" and folder /home/u/Mail give /home/u/Mail/a.pdf with suffix "pdf".
    const QString suggested = QDir(m_settings.PathSaveAttach).filePath(name);
    // A null hook acts as a cancel.
    const QString target = chooseSaveFile ? chooseSaveFile(suggested, QFileInfo(name).suffix()) : QString();
    if (target.isEmpty())
        return {};
    // The dialog stays open after "Speichern unter..."; only apply runs.
    const SaveAttachmentsResult result = SaveAttachmentAs(row, target, m_settings.PathSaveAttach);
    apply(result);
    return result;
}

// A chosen folder is stored in the setting's form from saveFolderSetting and marked changed at
// once, without waiting for a save.
void TfmSaveAttachment::browse()
{
    QString start = m_dir->text();
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = documentsFolder();
    const QString chosen = chooseFolder ? chooseFolder(start) : QString();
    if (chosen.isEmpty())
        return;
    m_settings.PathSaveAttach = saveFolderSetting(chosen);
    m_settings.Changed = true;
    m_dir->setText(m_settings.PathSaveAttach);
}

void TfmSaveAttachment::selectAllRows()
{
    m_list->selectAll();
}

// Keeps "Speichern unter..." usable only while exactly one row is selected.
void TfmSaveAttachment::updateButtons()
{
    m_saveAs->setEnabled(m_list->selectedItems().size() == 1);
}

} // namespace tarvio
