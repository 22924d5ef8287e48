#pragma once
// A GMime stream over a range of a caller's line list (not a public header). GMime reads
// the lines as one text - a prefix, then each line followed by CR LF, a stored line's
// doubled leading dot removed - without a copy of the message being made: the parser
// hands out substreams of this stream for part contents, which read the lines again on
// demand. Reading reports progress by line and stops when the abort flag is set.

#include <QByteArray>
#include <QList>

#include <gmime/gmime.h>

#include <atomic>
#include <functional>
#include <vector>

namespace tarvio {

class LineSource
{
public:
    LineSource(const QList<QByteArray> &lines, qsizetype first, qsizetype end, QByteArray prefix, bool unstuff);

    qint64 size() const { return m_total; }
    // Copies up to len bytes from offset; the count copied.
    qint64 read(qint64 offset, char *buf, qint64 len);

    // Called with the index (from the first line) of each line that reading reaches for
    // the first time.
    std::function<void(qsizetype)> onLineReached;
    const std::atomic<bool> *abortFlag = nullptr;
    bool cancelled() const { return m_cancelled; }
    // Lines reached so far (from the first).
    qsizetype linesReached() const { return m_reached; }

private:
    QByteArrayView lineAt(qsizetype k) const;

    const QList<QByteArray> &m_lines;
    qsizetype m_first;
    qsizetype m_count;
    QByteArray m_prefix;
    bool m_unstuff;
    std::vector<qint64> m_offsets; // start of each line after the prefix; one more at the end
    qint64 m_total = 0;
    qsizetype m_reached = 0;
    bool m_cancelled = false;
};

// A new GMime stream (one reference, the caller's) reading source, which must outlive it.
GMimeStream *newLineStream(LineSource *source);

} // namespace tarvio
