#pragma once
// The column chooser "Spaltenanzeige": the user ticks the columns a list shows. OK hides
// the unticked columns and gives shown columns without a width a default width;
// "Zurücksetzen" brings back the list's default widths.

#include "controls/ColumnChoice.h"

#include <QDialog>
#include <QList>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tarvio {

class TKaExtListView;

// Where the windows keep the column widths of their lists (the user's layout settings).
class ColumnLayoutStore
{
public:
    virtual ~ColumnLayoutStore() = default;
    // Applies the widths stored under key to the list; when none are stored, stores the
    // list's widths under defaultKey.
    virtual void RestoreColumns(TKaExtListView &list, const QString &defaultKey, const QString &key) = 0;
    // Stores the list's widths under key.
    virtual void SaveColumns(TKaExtListView &list, const QString &key) = 0;
};

class TfmColumns : public QDialog
{
    Q_OBJECT
public:
    // The result after "&Zurücksetzen".
    static constexpr int ResetResult = 2;

    TfmColumns(TKaExtListView &list, const QString &defaultKey, ColumnLayoutStore &store, QWidget *parent = nullptr);

    // The items as the user has ticked them.
    QList<ColumnChoice> choices() const;

    QListWidget *clb = nullptr;
    QPushButton *aListShow = nullptr;
    QPushButton *aListHide = nullptr;
    QPushButton *aReset = nullptr;

public Q_SLOTS:
    // Applies the ticked columns to the list and closes the dialog.
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateActions();
    void setSelectedChecked(bool checked);
    void resetColumns();

    TKaExtListView &m_list;
    QString m_defaultKey;
    ColumnLayoutStore &m_store;
    bool m_centred = false;
};

// Runs the column chooser modally for the list. On OK the widths are stored under key.
// Returns the dialog's result (QDialog::Accepted, QDialog::Rejected or
// TfmColumns::ResetResult).
int ShowColumnChooser(TKaExtListView *list, const QString &defaultKey, const QString &key, ColumnLayoutStore &store);

} // namespace tarvio
