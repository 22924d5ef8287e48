/*
 * Turns the profile's known users into chooser entries, and finds a user's data folder by exact
 * name in that same list.
 */
#include "users/UserChoice.h"

namespace tarvio {

QList<UserEntry> ListUsers(const Profile &profile)
{
    QList<UserEntry> users;
    for (const auto &[name, folder] : profile.KnownUsers())
        users.append(UserEntry{name, folder});
    return users;
}

QString FindUserFolder(const Profile &profile, const QString &name)
{
    for (const UserEntry &user : ListUsers(profile)) {
        if (user.name == name)
            return user.dataFolder;
    }
    return {};
}

} // namespace tarvio
