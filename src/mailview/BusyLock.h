#pragma once
// The busy lock of the main window: long operations on the GUI thread (folder reads,
// deletes, moves, receive runs) hold it so that no second operation starts meanwhile.
// A guard takes it and gives it back when it goes out of scope, also when an exception
// passes; nested guards count, and only the outermost one changes the window's state.

#include "store/OperationPacer.h"

#include <atomic>
#include <functional>

namespace tarvio {

class BusyLock
{
public:
    BusyLock() = default;
    BusyLock(const BusyLock &) = delete;
    BusyLock &operator=(const BusyLock &) = delete;

    // No operation holds the lock.
    bool IsIdle() const { return m_depth == 0; }
    int depth() const { return m_depth; }
    // The screen shows the hourglass (an outermost guard asked for it).
    bool screenBusy() const { return m_screenDepth > 0; }

    // A running operation is to stop; cleared when the lock is taken.
    std::atomic_bool AbortRequested{false};

    // Called when the lock is taken (true) or released (false) by the outermost guard, and
    // when the screen cursor changes; the window sets its cursors and clears the preview.
    std::function<void(bool busy, bool screenCursor)> onChange;

    class Guard
    {
    public:
        Guard(BusyLock &lock, bool screenCursor);
        ~Guard();
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;

    private:
        BusyLock &m_lock;
        bool m_screenCursor;
    };

    // ToggleLock(true, screenCursor) until the guard ends.
    [[nodiscard]] Guard ToggleLock(bool screenCursor = true) { return Guard(*this, screenCursor); }

    // The event loop and abort of the operations under this lock.
    OperationControl *control() const { return m_control; }
    void setControl(OperationControl *control) { m_control = control; }

private:
    friend class Guard;
    int m_depth = 0;
    int m_screenDepth = 0;
    OperationControl *m_control = nullptr;
};

} // namespace tarvio
