#pragma once
// Checks of the corpus generator that tarvio-corpus --self-check runs: the same seed
// gives the same bytes, other seeds give other mail, and every message is well-formed
// raw mail of the promised mix.

#include <QTextStream>
#include <QtGlobal>

namespace tarvio::bench {

// Prints one line per check to out; true when every check holds.
bool runSelfCheck(quint64 seed, int count, QTextStream &out);

} // namespace tarvio::bench
