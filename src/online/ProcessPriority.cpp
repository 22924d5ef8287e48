#include "online/ProcessPriority.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

namespace tarvio {

namespace {

constexpr int kHighPriorityStep = 10;
constexpr int kHighestNice = -20;

int currentNice()
{
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? value : 0;
}

// On Linux a nice value belongs to a thread, so the whole process means every thread in
// /proc/self/task.
bool setNiceOfAllThreads(int nice)
{
    const QStringList tids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (tids.isEmpty())
        return setpriority(PRIO_PROCESS, 0, nice) == 0;
    bool all = true;
    for (const QString &tid : tids) {
        bool ok = false;
        const id_t id = tid.toUInt(&ok);
        if (!ok)
            continue;
        if (setpriority(PRIO_PROCESS, id, nice) != 0 && errno != ESRCH) // ESRCH: the thread has ended
            all = false;
    }
    return all;
}

} // namespace

int normalNiceValue()
{
    static const int normal = currentNice();
    return normal;
}

bool SetProcessPriority(int level)
{
    const int normal = normalNiceValue();
    switch (level) {
    case 0:
        return setNiceOfAllThreads(normal);
    case 1:
    case 2: // never real-time
        return setNiceOfAllThreads(std::max(kHighestNice, normal - kHighPriorityStep));
    default:
        return false;
    }
}

} // namespace tarvio
