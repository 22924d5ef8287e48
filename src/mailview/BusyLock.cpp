/*
 * Guards count nested holders of the busy lock and of the hourglass; only a count passing zero
 * calls onChange.
 */
#include "mailview/BusyLock.h"

namespace tarvio {

BusyLock::Guard::Guard(BusyLock &lock, bool screenCursor)
    : m_lock(lock)
    , m_screenCursor(screenCursor)
{
    const bool first = m_lock.m_depth++ == 0;
    const bool firstScreen = screenCursor && m_lock.m_screenDepth++ == 0;
    if (first)
        m_lock.AbortRequested = false;
    if ((first || firstScreen) && m_lock.onChange)
        m_lock.onChange(true, m_lock.m_screenDepth > 0);
}

BusyLock::Guard::~Guard()
{
    const bool last = --m_lock.m_depth == 0;
    const bool lastScreen = m_screenCursor && --m_lock.m_screenDepth == 0;
    // An inner screen guard that ends under a plain outer one reports still busy, with the cursor
    // off.
    if ((last || lastScreen) && m_lock.onChange)
        m_lock.onChange(!last, m_lock.m_screenDepth > 0);
}

} // namespace tarvio
