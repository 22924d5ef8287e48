#pragma once
// The scheduling priority of the process during transfers.

namespace tarvio {

// Sets the priority of every thread of the process: 0 normal (the nice value the process
// had before the first change), 1 high (nice 10 lower, at most -20). 2 asks for real-time
// priority, which a mail program must never take (a real-time thread that spins stalls the
// desktop): it gets high priority as well. Other values change nothing and return false.
// Best effort: a system that refuses (an unprivileged user may not lower his nice value)
// leaves the priority as it was. True when every thread has the priority asked for.
// Threads started later inherit the priority of the thread that starts them.
bool SetProcessPriority(int level);

// The nice value the process started with (recorded on the first call of either function).
int normalNiceValue();

} // namespace tarvio
