#pragma once
// The users offered by the chooser at start.

#include "profile/Profile.h"

#include <QList>
#include <QPair>

namespace tarvio {

struct UserEntry
{
    QString name;
    QString dataFolder;
};

// The users of benutzer.usr; while it has no rows, the implicit main user alone.
QList<UserEntry> ListUsers(const Profile &profile);

// The data folder of the first user whose name equals name exactly; empty when none.
QString FindUserFolder(const Profile &profile, const QString &name);

} // namespace tarvio
