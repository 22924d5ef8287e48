// The list view reports the user's column resizes with the column's own index.
#include "addon/AddOnTestSupport.h"

#include "controls/TKaExtListView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

struct Report
{
    char kind; // 'b'egin, 'd'uring, 'e'nd
    int column;
    int width;
    bool operator==(const Report &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Report &r)
{
    return out << r.kind << '(' << r.column << ',' << r.width << ')';
}

class ExtListView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model.setHorizontalHeaderLabels(
            {QStringLiteral("Von"), QStringLiteral("Betreff"), QStringLiteral("Datum"), QStringLiteral("Größe")});
        model.appendRow({new QStandardItem(QStringLiteral("a")), new QStandardItem(QStringLiteral("b")),
                         new QStandardItem(QStringLiteral("c")), new QStandardItem(QStringLiteral("d"))});
        list.setModel(&model);
        list.resize(600, 200);
        list.applyColumnWidths({100, 100, 100, 100});
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        for (auto [signal, kind] : {std::pair{&TKaExtListView::OnBeginColumnResize, 'b'},
                                    std::pair{&TKaExtListView::OnColumnResize, 'd'},
                                    std::pair{&TKaExtListView::OnEndColumnResize, 'e'}}) {
            QObject::connect(&list, signal, &list, [this, kind](TKaExtListView *sender, int column, int width) {
                EXPECT_EQ(sender, &list);
                reports.push_back({kind, column, width});
            });
        }
    }

    QWidget *headerArea() { return list.header()->viewport(); }

    // The x position of the divider at the end of a column.
    int dividerOf(int logical) const
    {
        const QHeaderView *h = list.header();
        return h->sectionViewportPosition(logical) + h->sectionSize(logical) - 1;
    }

    void mouse(QEvent::Type type, int x, Qt::MouseButtons buttons)
    {
        const QPoint pos(x, list.header()->height() / 2);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, pos, headerArea()->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(headerArea(), &event);
    }

    // Presses at x, moves by the steps, releases.
    void drag(int x, std::initializer_list<int> steps)
    {
        mouse(QEvent::MouseButtonPress, x, Qt::LeftButton);
        for (const int step : steps) {
            x += step;
            mouse(QEvent::MouseMove, x, Qt::LeftButton);
        }
        mouse(QEvent::MouseButtonRelease, x, Qt::NoButton);
    }

    QStandardItemModel model;
    TKaExtListView list;
    std::vector<Report> reports;
};

} // namespace

TEST_F(ExtListView, ReportsBeginStepsAndEndOfADividerDrag)
{
    drag(dividerOf(1), {10, 20});
    const std::vector<Report> expected{{'b', 1, 100}, {'d', 1, 110}, {'d', 1, 130}, {'e', 1, 130}};
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(list.header()->sectionSize(1), 130);
    EXPECT_EQ(list.trackedColumn(), -1);
}

TEST_F(ExtListView, ReordedColumnsReportTheirOwnIndex)
{
    // "Größe" (3) shown first, "Von" (0) last: display order 3, 1, 2, 0.
    list.header()->moveSection(3, 0);
    list.header()->moveSection(1, 3);
    ASSERT_EQ(list.columnDisplayOrder(), (QList<int>{3, 1, 2, 0}));

    drag(dividerOf(3), {-40});
    EXPECT_EQ(reports, (std::vector<Report>{{'b', 3, 100}, {'d', 3, 60}, {'e', 3, 60}}));

    // The same two captions would not tell the columns apart; the index does.
    model.setHorizontalHeaderLabels({QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("X")});
    reports.clear();
    drag(dividerOf(2), {25});
    EXPECT_EQ(reports, (std::vector<Report>{{'b', 2, 100}, {'d', 2, 125}, {'e', 2, 125}}));

    // Grabbing just right of a divider, at the start of the next column, still resizes the
    // column in front of the divider.
    reports.clear();
    const int startOfVon = list.header()->sectionViewportPosition(0) + 1;
    drag(startOfVon, {5});
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (Report{'b', 2, 125}));
    EXPECT_EQ(reports.back(), (Report{'e', 2, 130}));
}

TEST_F(ExtListView, OnlyTheUsersDividerDragsAreReported)
{
    // Resizes by the program.
    list.header()->resizeSection(2, 150);
    list.applyColumnWidths({0, 90});
    list.resize(700, 200);
    // A press in the middle of a column (a click or a move of the column).
    drag(list.header()->sectionViewportPosition(2) + 40, {5});
    // Another button on a divider.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(dividerOf(2), 5), headerArea()->mapToGlobal(QPointF(dividerOf(2), 5)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(headerArea(), &right);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ExtListView, ColumnsAndWidths)
{
    list.setColumnMaxWidth(3, -1);
    list.applyColumnWidths({0, 70, -1});
    const QList<ListColumn> columns = list.listColumns();
    ASSERT_EQ(columns.size(), 4);
    EXPECT_EQ(columns.at(0).caption, QStringLiteral("Von"));
    EXPECT_EQ(columns.at(0).width, 0);
    EXPECT_TRUE(list.header()->isSectionHidden(0));
    EXPECT_EQ(columns.at(1).width, 70);
    EXPECT_GT(columns.at(2).width, 0); // fitted to its contents
    EXPECT_EQ(columns.at(3).width, 100); // no width given: kept
    EXPECT_EQ(columns.at(3).maxWidth, -1);
    EXPECT_EQ(columns.at(0).maxWidth, 0);
    EXPECT_EQ(list.indexColumns(), QList<int>{3});

    list.applyColumnWidths({80});
    EXPECT_FALSE(list.header()->isSectionHidden(0));
    EXPECT_EQ(list.header()->sectionSize(0), 80);
}
