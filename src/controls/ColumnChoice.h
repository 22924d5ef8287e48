#pragma once
// What the column chooser ("Spaltenanzeige") does with the columns of a list: which
// columns it offers, which of them are ticked, and the widths after the user's choice.

#include <QList>
#include <QString>

namespace tarvio {

// One column of a list. A width of 0 is a hidden column, a negative width an automatic
// one (shown). A negative maximum width marks a hidden index column (a record number the
// list carries for the program), which the user never sees nor chooses.
struct ListColumn
{
    QString caption;
    int width = 0;
    int maxWidth = 0;
};

// One item of the chooser: the column it stands for (its index in the list) and whether it
// is ticked.
struct ColumnChoice
{
    int column = -1;
    QString caption;
    bool checked = false;
};

// The width a column gets when the user shows it again and it has no width of its own.
inline constexpr int kShownColumnWidth = 100;

// The chooser's items: one per column in the given order, without the hidden index
// columns; ticked when the width is not 0.
QList<ColumnChoice> columnChoices(const QList<ListColumn> &columns, const QList<int> &order = {});

// The widths after OK: an unticked column gets 0, a ticked column with a width of 0 or less
// gets kShownColumnWidth, every other width stays. Columns without an item keep theirs.
QList<int> widthsAfterChoice(const QList<ListColumn> &columns, const QList<ColumnChoice> &choices);

} // namespace tarvio
