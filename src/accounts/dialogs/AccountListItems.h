#pragma once
// The rows both account lists show: check box for automatic receive, the leave-on-server
// mark, the standard account in bold, the servers and their protection in the tool tip.

#include "accounts/Accounts.h"

#include <QIcon>

class QTreeWidget;
class QTreeWidgetItem;

namespace tarvio {

enum AccountItemRole {
    AccountIndexRole = Qt::UserRole,  // column 0: index into the window's list
    LeaveOnServerRole,                // column 0: bool, the row's "Nur Mailkopien" state
};

// "pop.example.org (SSL/TLS)"; empty when there is no host.
QString serverText(const QString &host, ConnectionSecurity security);

// Fills an item from an account; columns beyond "Konto" and "Adresse" are filled only
// when withServers ("Posteingang", "Postausgang").
void fillAccountItem(QTreeWidgetItem *item, const TKonto &account, int index, bool withServers);

// Shows or hides the leave-on-server mark of a row.
void setLeaveOnServerMark(QTreeWidgetItem *item, bool leaveOnServer);

// A tree set up for account rows: sorted by name, no indentation, whole rows selected.
void setUpAccountTree(QTreeWidget *tree, const QStringList &headers);

// The item's index into the window's list; -1 for none.
int accountIndexOf(const QTreeWidgetItem *item);

// Makes the row of the account called name the current one; false when there is none.
bool selectAccountRow(QTreeWidget *tree, const QString &name);

} // namespace tarvio
