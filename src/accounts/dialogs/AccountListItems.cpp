/*
 * Writes and reads the rows of the account trees. Each row keeps its account's list index and its
 * leave-on-server flag as data of column 0, and its text, check box, icon, bold font and tool tip
 * all come from one TKonto. setUpAccountTree prepares a tree, fillAccountItem writes a row,
 * accountIndexOf reads the index back, and selectAccountRow finds a row by its shown name.
 */
#include "accounts/dialogs/AccountListItems.h"

#include "icons/AppIcon.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QTreeWidget>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    // A fixed translation context gives these free functions translations without a QObject's tr.
    return QCoreApplication::translate("tarvio::AccountList", text);
}

const QIcon &leaveOnServerIcon()
{
    // Built on first use and then shared by every row.
    static const QIcon icon = appIcon(AppIcon::LeaveOnServer);
    return icon;
}

// Rows without the mark keep their names aligned with the rows that have it.
const QIcon &blankIcon()
{
    static const QIcon icon = [] {
        // 32×32 and fully transparent, so it takes the mark's room without showing anything.
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        return QIcon(pixmap);
    }();
    return icon;
}

QString serverDetails(const QString &host, const QString &port, ConnectionSecurity security)
{
    if (host.isEmpty())
        return tr("(kein Server)");
    // With host "pop.example.org" and port "995" this gives "pop.example.org:995, " followed by
    // the security text. The port is shown as stored, even when it is empty.
    return host + u':' + port + QStringLiteral(", ") + securityText(security);
}

QString toolTipFor(const TKonto &a)
{
    QStringList lines;
    lines << tr("Posteingang: %1").arg(serverDetails(a.Pop3Host, a.Pop3Port, a.Pop3Security));
    lines << tr("Postausgang: %1").arg(serverDetails(a.SmtpHost, a.SmtpPort, a.SmtpSecurity));
    if (a.IsStandard)
        lines << tr("Standardkonto");
    if (a.LeaveOnServer)
        lines << tr("Nur Mailkopien: die Nachrichten bleiben auf dem Server.");
    return lines.join(u'\n');
}

} // namespace

QString serverText(const QString &host, ConnectionSecurity security)
{
    if (host.isEmpty())
        return {};
    return host + QStringLiteral(" (") + securityText(security) + u')';
}

void setLeaveOnServerMark(QTreeWidgetItem *item, bool leaveOnServer)
{
    // The flag is kept as data so the row's state can be read back without looking at the icon.
    item->setData(0, LeaveOnServerRole, leaveOnServer);
    item->setIcon(0, leaveOnServer ? leaveOnServerIcon() : blankIcon());
}

void fillAccountItem(QTreeWidgetItem *item, const TKonto &a, int index, bool withServers)
{
    // Checkable but not editable: the user can only toggle automatic receive in the row.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // This is the index into the list, not the row position. Sorting moves rows, but the index
    // stays right until the list itself changes.
    item->setData(0, AccountIndexRole, index);
    item->setText(0, a.Konto);
    item->setText(1, a.Address);
    if (withServers) {
        item->setText(2, serverText(a.Pop3Host, a.Pop3Security));
        item->setText(3, serverText(a.SmtpHost, a.SmtpSecurity));
    }
    item->setCheckState(0, a.AutoReceive ? Qt::Checked : Qt::Unchecked);
    setLeaveOnServerMark(item, a.LeaveOnServer);
    const QString tip = toolTipFor(a);
    // An item not yet in a tree falls back to its own column count.
    const int columns = item->treeWidget() ? item->treeWidget()->columnCount() : item->columnCount();
    for (int column = 0; column < columns; ++column) {
        QFont font = item->font(column);
        font.setBold(a.IsStandard);
        item->setFont(column, font);
        item->setToolTip(column, tip);
    }
}

void setUpAccountTree(QTreeWidget *tree, const QStringList &headers)
{
    tree->setColumnCount(int(headers.size()));
    tree->setHeaderLabels(headers);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setAllColumnsShowFocus(true);
    tree->setSortingEnabled(true);
    tree->sortByColumn(0, Qt::AscendingOrder);
    tree->header()->setStretchLastSection(true);
}

int accountIndexOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, AccountIndexRole).toInt() : -1;
}

bool selectAccountRow(QTreeWidget *tree, const QString &name)
{
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = tree->topLevelItem(row);
        if (item->text(0) == name) {
            tree->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

} // namespace tarvio
