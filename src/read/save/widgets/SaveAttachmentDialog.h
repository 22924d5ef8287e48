#pragma once
// "Anhang speichern...": the attachments of the shown message, a folder field with
// "Durchsuchen", and the buttons "&Speichern", "Speichern unter...", "Abbrechen" and
// "alle Markieren". The copying, its questions and its errors are the model's
// (read/save/AttachmentSave.h); the dialog keeps "Path Save Attach" in the settings.

#include "read/save/AttachmentSave.h"

#include <QDialog>
#include <QIcon>
#include <QList>

#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace tarvio {

struct UserSettings;

class TfmSaveAttachment : public QDialog
{
    Q_OBJECT
public:
    // The folder field starts with "Path Save Attach" of settings, which the dialog updates
    // (and marks changed) when a save or "Durchsuchen" picks another folder.
    explicit TfmSaveAttachment(UserSettings &settings, QWidget *parent = nullptr);

    // Copies every row of the attachment strip (caption, stored file in Qt::UserRole,
    // icon, selected state); an empty list changes nothing.
    void ReadAttach(const QListWidget &list);
    // The same from rows of the model, with their icons (by row; missing icons stay empty).
    void ReadAttach(const QList<AttachmentRow> &rows, const QList<QIcon> &icons = {});

    // The rows as the list shows them now (selection included).
    QList<AttachmentRow> rows() const;

    QTreeWidget *lvAttach() const { return m_list; }
    QLineEdit *eDir() const { return m_dir; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *saveAsButton() const { return m_saveAs; }

    // "&Speichern": the selected rows into the folder of the field; closes with OK unless a
    // folder could not be created or a copy failed.
    SaveAttachmentsResult saveSelected();
    // "Speichern unter...": the one selected row into a file the user chooses.
    SaveAttachmentsResult saveSelectedAs();
    // "Durchsuchen": the folder chooser; the chosen folder becomes "Path Save Attach".
    void browse();
    // "alle Markieren".
    void selectAllRows();

    // The folder chooser (start folder in, chosen folder out; empty: cancelled) and the save
    // dialog (suggested path and default suffix in, chosen file out). Default: Qt's dialogs.
    std::function<QString(const QString &start)> chooseFolder;
    std::function<QString(const QString &suggested, const QString &suffix)> chooseSaveFile;

private:
    void apply(const SaveAttachmentsResult &result);
    void updateButtons();

    UserSettings &m_settings;
    QTreeWidget *m_list = nullptr;
    QLineEdit *m_dir = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_saveAs = nullptr;
};

} // namespace tarvio
