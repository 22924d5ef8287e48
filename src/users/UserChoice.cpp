#include "users/UserChoice.h"

namespace tarvio {

QList<UserEntry> ListUsers(const Profile &profile)
{
    QList<UserEntry> users;
    for (const auto &[name, folder] : profile.ReadUserRows())
        users.append(UserEntry{name, folder});
    if (users.isEmpty())
        users.append(UserEntry{QString::fromUtf16(kMainUserName), QString::fromUtf16(kDefaultDataFolder)});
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
