/*
 * Shows the list view's columns, except the hidden index columns, as tickable rows in display
 * order, each row carrying the column's logical index. The Show and Hide buttons tick or untick
 * the current row. OK turns the ticks into widths and applies them to the list. Reset restores the
 * default layout through the store and closes with ResetResult. ShowColumnChooser runs the dialog
 * modally and saves the list's widths under the key only when OK was pressed.
 */
#include "controls/TfmColumns.h"

#include "controls/TKaExtListView.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tarvio {

namespace {
// Each row keeps its column's logical index under this role, so choices() reports logical indexes
// even though the rows follow the display order.
constexpr int kColumnRole = Qt::UserRole + 1;
}

TfmColumns::TfmColumns(TKaExtListView &list, const QString &defaultKey, ColumnLayoutStore &store, QWidget *parent)
    : QDialog(parent), m_list(list), m_defaultKey(defaultKey), m_store(store)
{
    setWindowTitle(tr("Spaltenanzeige"));
    setObjectName(QStringLiteral("TfmColumns"));

    auto *text = new QLabel(tr("Markieren Sie die Spalten, die in dieser Ansicht angezeigt werden soll"), this);
    text->setWordWrap(true);
    clb = new QListWidget(this);
    clb->setObjectName(QStringLiteral("clb"));
    clb->setSelectionMode(QAbstractItemView::SingleSelection);
    aListShow = new QPushButton(tr("A&nzeigen"), this);
    aListShow->setObjectName(QStringLiteral("aListShow"));
    aListHide = new QPushButton(tr("&Ausblenden"), this);
    aListHide->setObjectName(QStringLiteral("aListHide"));
    aReset = new QPushButton(tr("&Zurücksetzen"), this);
    aReset->setObjectName(QStringLiteral("aReset"));
    // Without this, a focused button would become the default button, and Enter would press it
    // instead of OK.
    for (QPushButton *button : {aListShow, aListHide, aReset})
        button->setAutoDefault(false);

    auto *buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->addButton(QDialogButtonBox::Ok)->setText(tr("OK"));
    buttons->addButton(QDialogButtonBox::Cancel)->setText(tr("Abbrechen"));

    auto *side = new QVBoxLayout;
    side->addWidget(aListShow);
    side->addWidget(aListHide);
    side->addStretch(1);
    side->addWidget(aReset);
    auto *grid = new QGridLayout(this);
    grid->addWidget(text, 0, 0, 1, 2);
    grid->addWidget(clb, 1, 0);
    grid->addLayout(side, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);

    // One item per column in the order the list shows them; the hidden index columns
    // are not offered.
    for (const ColumnChoice &choice : columnChoices(list.listColumns(), list.columnDisplayOrder())) {
        auto *item = new QListWidgetItem(choice.caption, clb);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(choice.checked ? Qt::Checked : Qt::Unchecked);
        item->setData(kColumnRole, choice.column);
    }
    // With no rows there is no current item, so updateActions() below disables both Show and Hide.
    if (clb->count() > 0)
        clb->setCurrentRow(0);

    connect(clb, &QListWidget::currentItemChanged, this, &TfmColumns::updateActions);
    // itemChanged also fires when the user clicks a row's check box, so the two buttons stay in
    // step with the tick.
    connect(clb, &QListWidget::itemChanged, this, &TfmColumns::updateActions);
    connect(aListShow, &QPushButton::clicked, this, [this] { setSelectedChecked(true); });
    connect(aListHide, &QPushButton::clicked, this, [this] { setSelectedChecked(false); });
    connect(aReset, &QPushButton::clicked, this, &TfmColumns::resetColumns);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfmColumns::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfmColumns::reject);
    updateActions();
}

QList<ColumnChoice> TfmColumns::choices() const
{
    QList<ColumnChoice> result;
    for (int row = 0; row < clb->count(); ++row) {
        const QListWidgetItem *item = clb->item(row);
        result << ColumnChoice{item->data(kColumnRole).toInt(), item->text(), item->checkState() == Qt::Checked};
    }
    return result;
}

void TfmColumns::accept()
{
    // The widths are derived from the list's current columns together with the ticks, and only
    // when OK is pressed; Cancel leaves the list unchanged.
    m_list.applyColumnWidths(widthsAfterChoice(m_list.listColumns(), choices()));
    QDialog::accept();
}

void TfmColumns::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is centred only on its first show, so a later show keeps wherever the user has
    // moved it.
    if (m_centred)
        return;
    m_centred = true;
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TfmColumns::updateActions()
{
    const QListWidgetItem *item = clb->currentItem();
    // Show is enabled only for an unticked current row and Hide only for a ticked one; with no
    // current row, both are off.
    aListShow->setEnabled(item && item->checkState() != Qt::Checked);
    aListHide->setEnabled(item && item->checkState() == Qt::Checked);
}

void TfmColumns::setSelectedChecked(bool checked)
{
    if (QListWidgetItem *item = clb->currentItem())
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    updateActions();
}

void TfmColumns::resetColumns()
{
    // The default widths come back now; they are stored under the list's own key at its
    // next column resize (or when its window stores its layout).
    m_store.RestoreColumns(m_list, m_defaultKey, m_defaultKey);
    // done() bypasses accept(), so the ticks are not applied, and ShowColumnChooser does not save
    // under its key for this result.
    done(ResetResult);
}

int ShowColumnChooser(TKaExtListView *list, const QString &defaultKey, const QString &key, ColumnLayoutStore &store)
{
    // A null list returns Rejected without showing the dialog.
    if (!list)
        return QDialog::Rejected;
    TfmColumns dialog(*list, defaultKey, store, list->window());
    const int result = dialog.exec();
    if (result == QDialog::Accepted)
        store.SaveColumns(*list, key);
    return result;
}

} // namespace tarvio
