// The column chooser "Spaltenanzeige": the choice rules, and the dialog on a real list.
#include "addon/AddOnTestSupport.h"

#include "controls/TKaExtListView.h"
#include "controls/TfmColumns.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// Records what the chooser asks of the layout settings; "Zurücksetzen" applies the
// default widths it holds.
class FakeLayoutStore : public ColumnLayoutStore
{
public:
    // The store ignores both keys and applies whatever is in defaults; it records both keys so the
    // reset test can check that the dialog passes the default key in both places.
    void RestoreColumns(TKaExtListView &list, const QString &defaultKey, const QString &key) override
    {
        calls << QStringLiteral("restore %1 %2").arg(defaultKey, key);
        list.applyColumnWidths(defaults);
    }
    void SaveColumns(TKaExtListView &list, const QString &key) override
    {
        // The widths are taken in the list's column order, so saved can be compared directly with
        // widths() once the dialog has closed.
        calls << QStringLiteral("save %1").arg(key);
        QList<int> widths;
        for (const ListColumn &column : list.listColumns())
            widths << column.width;
        saved = widths;
    }

    // This is empty unless a test sets it, and only the reset test does.
    QList<int> defaults;
    QStringList calls;
    QList<int> saved;
};

// "Anzeige", "Name", "Adresse", "Telefon" and the hidden index column "Recordnr".
class ColumnChooser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The header captions become the captions the chooser offers and the names that select()
        // searches for.
        model.setHorizontalHeaderLabels({QStringLiteral("Anzeige"), QStringLiteral("Name"), QStringLiteral("Adresse"),
                                         QStringLiteral("Telefon"), QStringLiteral("Recordnr")});
        list.setModel(&model);
        // Telefon starts at width 0, so it is offered unticked.
        list.applyColumnWidths({120, 80, 150, 0, 0});
        // A max width of -1 marks Recordnr as an index column, which the chooser leaves out of its
        // list altogether.
        list.setColumnMaxWidth(4, -1);
    }

    // The widths come back in model order, not display order, so moving a section does not change
    // where its width appears.
    QList<int> widths() const
    {
        QList<int> result;
        for (const ListColumn &column : list.listColumns())
            result << column.width;
        return result;
    }

    // Each choice becomes its caption plus "+" if ticked or "-" if not, in the order the dialog
    // offers them.
    static QStringList itemTexts(const TfmColumns &dialog)
    {
        QStringList texts;
        for (const ColumnChoice &choice : dialog.choices())
            texts << choice.caption + (choice.checked ? QStringLiteral("+") : QStringLiteral("-"));
        return texts;
    }

    static void select(TfmColumns &dialog, const QString &caption)
    {
        // An ASSERT failure here only returns from this helper, so the caller goes on to click
        // with whichever item was current.
        const QList<QListWidgetItem *> found = dialog.clb->findItems(caption, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << caption.toStdString();
        dialog.clb->setCurrentItem(found.first());
    }

    static void ok(TfmColumns &dialog)
    {
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    }

    // Runs the chooser through ShowColumnChooser and lets drive work the dialog.
    int runChooser(const std::function<void(TfmColumns &)> &drive)
    {
        bool driven = false;
        // A zero-delay timer runs only once ShowColumnChooser has entered the dialog's modal loop,
        // so the active modal widget is the chooser by then. If there is none, driven stays false
        // and the check after the call fails.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<TfmColumns *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            driven = true;
            drive(*dialog);
            // Rejecting a dialog that drive left open makes the modal call return.
            if (dialog->isVisible())
                dialog->reject();
        });
        // A dialog nobody drove must not hang the test.
        QTimer::singleShot(5000, [] {
            // This lambda captures nothing, so it can fire after the fixture is gone and only
            // closes a chooser that is still modal.
            if (auto *dialog = qobject_cast<TfmColumns *>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        const int result = ShowColumnChooser(&list, QStringLiteral("Columns Addr Default"),
                                             QStringLiteral("Columns Addr"), store);
        EXPECT_TRUE(driven);
        return result;
    }

    QStandardItemModel model;
    TKaExtListView list;
    FakeLayoutStore store;
};

} // namespace

TEST(ColumnChoiceRules, ItemsAndWidthsAfterTheChoice)
{
    // Entries are caption, width and max width; a max width of -1 marks Nr as the index column.
    const QList<ListColumn> columns{
        {QStringLiteral("Nr"), 0, -1},      // hidden index column in front of the others
        {QStringLiteral("Von"), 120, 0},
        {QStringLiteral("An"), 0, 0},
        {QStringLiteral("Betreff"), -1, 0}, // automatic width: shown
        {QStringLiteral("Datum"), 80, 0},
    };
    // Nr is left out, so there are 4 items and each item's column is its position in columns: Von
    // is 1. A width of 0 gives an unticked item, while 120 and -1 give ticked ones.
    const QList<ColumnChoice> items = columnChoices(columns);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items.at(0).column, 1);
    EXPECT_TRUE(items.at(0).checked);
    EXPECT_FALSE(items.at(1).checked);
    EXPECT_TRUE(items.at(2).checked);

    // Shown order follows the order given; unknown indexes are ignored.
    const QList<ColumnChoice> ordered = columnChoices(columns, {4, 0, 2, 9, 1, 3});
    QList<int> order;
    for (const ColumnChoice &c : ordered)
        order << c.column;
    EXPECT_EQ(order, (QList<int>{4, 2, 1, 3}));

    struct Case
    {
        const char *what;
        QList<bool> checked; // for the items Von, An, Betreff, Datum
        QList<int> widths;
    };
    // Unticked items get width 0, and ticked items keep any positive width. A ticked item at 0 or
    // -1 gets kShownColumnWidth, and the index column stays 0. In "unchanged", Betreff goes from
    // -1 to kShownColumnWidth.
    const Case cases[] = {
        {"unchanged", {true, false, true, true}, {0, 120, 0, kShownColumnWidth, 80}},
        {"hide all but one", {false, false, false, true}, {0, 0, 0, 0, 80}},
        {"show the hidden one", {true, true, true, true}, {0, 120, kShownColumnWidth, kShownColumnWidth, 80}},
    };
    for (const Case &c : cases) {
        QList<ColumnChoice> choice = items;
        for (int i = 0; i < choice.size(); ++i)
            choice[i].checked = c.checked.at(i);
        EXPECT_EQ(widthsAfterChoice(columns, choice), c.widths) << c.what;
    }
}

TEST_F(ColumnChooser, OffersTheVisibleColumnsInTheirShownOrder)
{
    // With Adresse moved first, the dialog lists the columns in display order. Telefon shows "-"
    // because its width is 0.
    list.header()->moveSection(2, 0); // "Adresse" first
    TfmColumns dialog(list, QStringLiteral("Columns Addr Default"), store);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Spaltenanzeige"));
    EXPECT_EQ(itemTexts(dialog), (QStringList{QStringLiteral("Adresse+"), QStringLiteral("Anzeige+"),
                                              QStringLiteral("Name+"), QStringLiteral("Telefon-")}));

    // Show is offered for an unticked item, hide for a ticked one.
    select(dialog, QStringLiteral("Telefon"));
    EXPECT_TRUE(dialog.aListShow->isEnabled());
    EXPECT_FALSE(dialog.aListHide->isEnabled());
    select(dialog, QStringLiteral("Name"));
    EXPECT_FALSE(dialog.aListShow->isEnabled());
    EXPECT_TRUE(dialog.aListHide->isEnabled());
    // Hiding unticks Name, so the two buttons swap their enabled state.
    QTest::mouseClick(dialog.aListHide, Qt::LeftButton);
    EXPECT_TRUE(dialog.aListShow->isEnabled());
    EXPECT_FALSE(dialog.aListHide->isEnabled());
}

TEST_F(ColumnChooser, HidingAllButOneAndConfirmingStoresTheWidths)
{
    list.header()->moveSection(2, 0);
    const int result = runChooser([](TfmColumns &dialog) {
        for (const char *caption : {"Anzeige", "Name"}) {
            select(dialog, QString::fromLatin1(caption));
            QTest::mouseClick(dialog.aListHide, Qt::LeftButton);
        }
        ok(dialog);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    // Anzeige and Name drop to 0, and Adresse keeps its 150 even though it is shown first. The
    // hidden index column stays 0.
    EXPECT_EQ(widths(), (QList<int>{0, 0, 150, 0, 0}));
    EXPECT_TRUE(list.header()->isSectionHidden(0));
    EXPECT_FALSE(list.header()->isSectionHidden(2));
    // Confirming saves once, under the non-default key, and never restores.
    EXPECT_EQ(store.calls, QStringList{QStringLiteral("save Columns Addr")});
    EXPECT_EQ(store.saved, widths());
}

TEST_F(ColumnChooser, ShowingAColumnOfWidthZeroGivesItAWidth)
{
    const int result = runChooser([](TfmColumns &dialog) {
        select(dialog, QStringLiteral("Telefon"));
        QTest::mouseClick(dialog.aListShow, Qt::LeftButton);
        ok(dialog);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    // Telefon goes from width 0 to kShownColumnWidth.
    EXPECT_EQ(widths(), (QList<int>{120, 80, 150, kShownColumnWidth, 0}));
    EXPECT_FALSE(list.header()->isSectionHidden(3));
    EXPECT_TRUE(list.header()->isSectionHidden(4)); // the index column stays hidden
}

TEST_F(ColumnChooser, CancelChangesNothing)
{
    const int result = runChooser([](TfmColumns &dialog) {
        select(dialog, QStringLiteral("Anzeige"));
        QTest::mouseClick(dialog.aListHide, Qt::LeftButton);
        dialog.reject();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(widths(), (QList<int>{120, 80, 150, 0, 0}));
    // Rejecting makes no call to the store at all.
    EXPECT_TRUE(store.calls.isEmpty());
}

TEST_F(ColumnChooser, ResetAppliesTheDefaultWidthsWithoutStoringThem)
{
    store.defaults = {100, 100, 100, 100, 0};
    const int result = runChooser([](TfmColumns &dialog) {
        select(dialog, QStringLiteral("Anzeige"));
        QTest::mouseClick(dialog.aListHide, Qt::LeftButton); // undone by the reset
        // Reset closes the dialog without Ok.
        QTest::mouseClick(dialog.aReset, Qt::LeftButton);
    });
    EXPECT_EQ(result, TfmColumns::ResetResult);
    // The default key arrives as both arguments. No save is recorded, so reset applies the default
    // widths without storing them.
    EXPECT_EQ(store.calls, QStringList{QStringLiteral("restore Columns Addr Default Columns Addr Default")});
    // These are exactly the store's defaults, so the earlier hide of Anzeige is gone.
    EXPECT_EQ(widths(), (QList<int>{100, 100, 100, 100, 0}));
}
