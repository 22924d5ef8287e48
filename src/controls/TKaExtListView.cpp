/*
 * Makes a tree view into a flat list with movable columns whose header reports a user's column
 * resize to the list as begin, each size change and end, which the list passes on as signals
 * carrying itself. The list also keeps a maximum width per column, a negative one marking an index
 * column, and converts between the header's state and the ListColumn and width lists of the column
 * chooser: listColumns reads captions, widths and maximum widths, and applyColumnWidths writes
 * widths back.
 */
#include "controls/TKaExtListView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>

namespace tarvio {

// The header of the list: follows the drag of a column divider from the press on it to
// the release, and a double click on a divider (which fits the column to its contents).
// Resizes made by the program are not reported.
class ColumnResizeHeader : public QHeaderView
{
public:
    explicit ColumnResizeHeader(TKaExtListView *list)
        : QHeaderView(Qt::Horizontal, list), m_list(list)
    {
        // Size changes are passed on only while a divider is tracked, so resizes done by the
        // program are not reported.
        connect(this, &QHeaderView::sectionResized, this, [this](int logical, int, int newSize) {
            if (m_tracked >= 0)
                m_list->ColumnResize(logical, newSize);
        });
    }

    int tracked() const { return m_tracked; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        const int handle = event->button() == Qt::LeftButton ? resizeHandleAt(event->position().toPoint()) : -1;
        // The guard keeps a second press during a tracked resize from reporting another begin;
        // begin is reported before the base handler so it precedes any size change.
        if (handle >= 0 && m_tracked < 0) {
            m_tracked = handle;
            m_list->BeginColumnResize(handle, sectionSize(handle));
        }
        QHeaderView::mousePressEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        const int handle = event->button() == Qt::LeftButton ? resizeHandleAt(event->position().toPoint()) : -1;
        if (handle >= 0 && m_tracked < 0) {
            m_tracked = handle;
            m_list->BeginColumnResize(handle, sectionSize(handle));
        }
        // On a divider the base handler fits the column to its contents; the resulting size change
        // arrives while tracked and is reported.
        QHeaderView::mouseDoubleClickEvent(event);
        // The release that follows ends the resize.
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QHeaderView::mouseReleaseEvent(event);
        // The resize ends only once the left button is no longer held.
        if (event->buttons() & Qt::LeftButton)
            return;
        finishTracking();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        QHeaderView::mouseMoveEvent(event);
        // A move without a button means the release was lost (e.g. to another window).
        if (event->buttons() == Qt::NoButton)
            finishTracking();
    }

private:
    void finishTracking()
    {
        if (m_tracked < 0)
            return;
        const int column = m_tracked;
        // Cleared before reporting, so a handler that triggers more header events cannot end the
        // same resize twice; -1 is reported when the column no longer exists.
        m_tracked = -1;
        m_list->EndColumnResize(column, column < count() ? sectionSize(column) : -1);
    }

    // The logical index of the column whose divider lies at pos, as the header itself
    // finds it: the grip margin at either edge of a section belongs to the divider at the
    // end of the section before (or the section itself at its end).
    int resizeHandleAt(const QPoint &pos) const
    {
        // Example: with a grip of 4 px and a section at x 100, 80 px wide, x 102 gives the nearest
        // visible section to its left (none at visual 0, so -1) and x 178 gives the section
        // itself. Columns that are not interactive give -1.
        const int position = pos.x();
        int visual = visualIndexAt(position);
        if (visual < 0)
            return -1;
        const int logical = logicalIndex(visual);
        const int start = sectionViewportPosition(logical);
        const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
        bool atLeft = position < start + grip;
        bool atRight = position > start + sectionSize(logical) - grip;
        if (isRightToLeft())
            std::swap(atLeft, atRight);
        int handle = -1;
        if (atLeft) {
            while (visual > 0) {
                const int before = logicalIndex(--visual);
                if (!isSectionHidden(before)) {
                    handle = before;
                    break;
                }
            }
        } else if (atRight) {
            handle = logical;
        }
        if (handle >= 0 && sectionResizeMode(handle) != QHeaderView::Interactive)
            return -1;
        return handle;
    }

    TKaExtListView *m_list;
    int m_tracked = -1;
};

TKaExtListView::TKaExtListView(QWidget *parent)
    : QTreeView(parent)
{
    // Sections are movable, so display order can differ from logical order; columnDisplayOrder
    // gives it.
    setHeader(new ColumnResizeHeader(this));
    header()->setSectionsMovable(true);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void TKaExtListView::setColumnMaxWidth(int column, int maxWidth)
{
    if (column < 0)
        return;
    // Columns skipped when growing get 0, which is also what columnMaxWidth returns for unknown
    // columns.
    if (m_maxWidths.size() <= column)
        m_maxWidths.resize(column + 1, 0);
    m_maxWidths[column] = maxWidth;
}

int TKaExtListView::columnMaxWidth(int column) const
{
    return column >= 0 && column < m_maxWidths.size() ? m_maxWidths.at(column) : 0;
}

QList<int> TKaExtListView::indexColumns() const
{
    QList<int> columns;
    for (int i = 0; i < m_maxWidths.size(); ++i) {
        if (m_maxWidths.at(i) < 0)
            columns << i;
    }
    return columns;
}

// One item per header section in logical order; a hidden section has width 0, as ListColumn
// expects.
QList<ListColumn> TKaExtListView::listColumns() const
{
    QList<ListColumn> columns;
    const QHeaderView *h = header();
    for (int i = 0; i < h->count(); ++i) {
        ListColumn column;
        if (model())
            column.caption = model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        column.width = h->isSectionHidden(i) ? 0 : h->sectionSize(i);
        column.maxWidth = columnMaxWidth(i);
        columns << column;
    }
    return columns;
}

void TKaExtListView::applyColumnWidths(const QList<int> &widths)
{
    QHeaderView *h = header();
    const int count = std::min<int>(h->count(), widths.size());
    for (int i = 0; i < count; ++i) {
        const int width = widths.at(i);
        // 0 hides the section, a positive width sets it, a negative one shows the column fitted to
        // its contents. Widths beyond the header's sections are ignored, and sections without a
        // width stay as they are.
        if (width == 0) {
            h->hideSection(i);
            continue;
        }
        h->showSection(i);
        if (width > 0)
            h->resizeSection(i, width);
        else
            resizeColumnToContents(i);
    }
}

// Logical indexes in display order, usable as the order of columnChoices.
QList<int> TKaExtListView::columnDisplayOrder() const
{
    QList<int> order;
    const QHeaderView *h = header();
    for (int visual = 0; visual < h->count(); ++visual)
        order << h->logicalIndex(visual);
    return order;
}

int TKaExtListView::trackedColumn() const
{
    // The header can be replaced through setHeader, so the cast is checked; any other header gives
    // -1.
    const auto *h = dynamic_cast<const ColumnResizeHeader *>(header());
    return h ? h->tracked() : -1;
}

void TKaExtListView::BeginColumnResize(int column, int width)
{
    Q_EMIT OnBeginColumnResize(this, column, width);
}

void TKaExtListView::ColumnResize(int column, int width)
{
    Q_EMIT OnColumnResize(this, column, width);
}

void TKaExtListView::EndColumnResize(int column, int width)
{
    Q_EMIT OnEndColumnResize(this, column, width);
}

} // namespace tarvio
