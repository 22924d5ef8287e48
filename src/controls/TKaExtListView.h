#pragma once
// The list view of all lists of the program (messages, contacts, search results, ...): a
// tree view without branches whose header reports when the user resizes a column: when
// the drag of a column divider begins, at every step and when it ends. Each report names
// the column by its own (logical) index, also after the user has moved columns, so the
// windows can store the widths of the right columns.

#include "controls/ColumnChoice.h"

#include <QList>
#include <QTreeView>

namespace tarvio {

class TKaExtListView : public QTreeView
{
    Q_OBJECT
public:
    explicit TKaExtListView(QWidget *parent = nullptr);

    // A negative maximum width marks a hidden index column; 0 (the default) is no limit.
    void setColumnMaxWidth(int column, int maxWidth);
    int columnMaxWidth(int column) const;
    // The hidden index columns (negative maximum width), by logical index.
    QList<int> indexColumns() const;

    // The columns by logical index: caption, width (0 when hidden) and maximum width.
    QList<ListColumn> listColumns() const;
    // The widths by logical index: 0 hides a column, a negative width shows it at the
    // width of its contents, any other width shows it at that width. Widths beyond the
    // column count are ignored; columns without a width keep theirs.
    void applyColumnWidths(const QList<int> &widths);
    // The logical indexes in the order the columns are shown.
    QList<int> columnDisplayOrder() const;

    // The column whose divider the user is dragging, or -1.
    int trackedColumn() const;

Q_SIGNALS:
    void OnBeginColumnResize(tarvio::TKaExtListView *sender, int column, int width);
    void OnColumnResize(tarvio::TKaExtListView *sender, int column, int width);
    void OnEndColumnResize(tarvio::TKaExtListView *sender, int column, int width);

protected:
    // Fire the signals; a subclass may do more before or after.
    virtual void BeginColumnResize(int column, int width);
    virtual void ColumnResize(int column, int width);
    virtual void EndColumnResize(int column, int width);

private:
    friend class ColumnResizeHeader;
    QList<int> m_maxWidths;
};

} // namespace tarvio
