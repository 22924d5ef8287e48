#include "controls/ColumnChoice.h"

namespace tarvio {

QList<ColumnChoice> columnChoices(const QList<ListColumn> &columns, const QList<int> &order)
{
    QList<int> indexes = order;
    if (indexes.isEmpty()) {
        for (int i = 0; i < columns.size(); ++i)
            indexes << i;
    }
    QList<ColumnChoice> choices;
    for (const int i : indexes) {
        if (i < 0 || i >= columns.size())
            continue;
        const ListColumn &column = columns.at(i);
        if (column.maxWidth < 0)
            continue;
        choices << ColumnChoice{i, column.caption, column.width != 0};
    }
    return choices;
}

QList<int> widthsAfterChoice(const QList<ListColumn> &columns, const QList<ColumnChoice> &choices)
{
    QList<int> widths;
    widths.reserve(columns.size());
    for (const ListColumn &column : columns)
        widths << column.width;
    // Each item names its column, so a skipped index column in front of others cannot
    // shift the choice onto the wrong column.
    for (const ColumnChoice &choice : choices) {
        if (choice.column < 0 || choice.column >= widths.size())
            continue;
        int &width = widths[choice.column];
        if (!choice.checked)
            width = 0;
        else if (width <= 0)
            width = kShownColumnWidth;
    }
    return widths;
}

} // namespace tarvio
