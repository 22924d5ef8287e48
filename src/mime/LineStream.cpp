/*
 * Presents a slice of a line list to GMime as one byte stream without building the text.
 * LineSource computes once where each line starts in that virtual text; read then copies prefix
 * bytes, line bytes and the CR LF after each line for any offset range, reporting newly reached
 * lines and honouring the abort flag. The GObject subtype wraps a LineSource pointer with GMime's
 * bounded position logic, and every substream shares the same source, so progress and cancellation
 * are common to all of them.
 */
#include "mime/LineStream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tarvio {

LineSource::LineSource(const QList<QByteArray> &lines, qsizetype first, qsizetype end, QByteArray prefix, bool unstuff)
    : m_lines(lines), m_first(first), m_count(std::max<qsizetype>(0, end - first)), m_prefix(std::move(prefix)),
      m_unstuff(unstuff)
{
    // One start per line plus the end. Example: prefix "ab" and lines "x" and "..y" with
    // unstuffing give starts 2, 5, 9 and a total of 9.
    m_offsets.reserve(static_cast<size_t>(m_count) + 1);
    qint64 offset = m_prefix.size();
    for (qsizetype k = 0; k < m_count; ++k) {
        m_offsets.push_back(offset);
        offset += lineAt(k).size() + 2;
    }
    m_offsets.push_back(offset);
    m_total = offset;
}

QByteArrayView LineSource::lineAt(qsizetype k) const
{
    QByteArrayView line = m_lines[m_first + k];
    // Only one of the two leading dots is removed; a single leading dot stays.
    if (m_unstuff && line.startsWith(".."))
        line = line.sliced(1);
    return line;
}

qint64 LineSource::read(qint64 offset, char *buf, qint64 len)
{
    // Once cancelled, every later read returns 0, even if the flag is cleared again.
    if (m_cancelled || (abortFlag && abortFlag->load(std::memory_order_relaxed))) {
        m_cancelled = true;
        return 0;
    }
    qint64 done = 0;
    while (done < len && offset < m_total) {
        if (offset < m_prefix.size()) {
            const qint64 n = std::min<qint64>(len - done, m_prefix.size() - offset);
            std::memcpy(buf + done, m_prefix.constData() + offset, static_cast<size_t>(n));
            done += n;
            offset += n;
            continue;
        }
        // The last line start not above offset: offset is past the prefix, so the result is never
        // before the first entry, and below m_total, so it is never the end entry.
        const auto it = std::upper_bound(m_offsets.begin(), m_offsets.end(), offset) - 1;
        const qsizetype k = it - m_offsets.begin();
        // Lines skipped by a seek are reported too, in order, and each index only once.
        while (m_reached <= k) {
            if (onLineReached)
                onLineReached(m_reached);
            ++m_reached;
        }
        const QByteArrayView line = lineAt(k);
        qint64 within = offset - *it;
        if (within < line.size()) {
            const qint64 n = std::min<qint64>(len - done, line.size() - within);
            std::memcpy(buf + done, line.data() + within, static_cast<size_t>(n));
            done += n;
            offset += n;
            within += n;
        }
        static const char crlf[] = "\r\n";
        // within past the line's bytes selects CR or LF, so a read that stops between the two
        // resumes with the LF.
        while (done < len && within >= line.size() && within < line.size() + 2) {
            buf[done++] = crlf[within - line.size()];
            ++offset;
            ++within;
        }
    }
    return done;
}

// ---------------------------------------------------------------------------------------
// The GObject type.

namespace {

struct TarvioLineStream
{
    GMimeStream parent;
    LineSource *source;
};

struct TarvioLineStreamClass
{
    GMimeStreamClass parent_class;
};

GType lineStreamType();

TarvioLineStream *self(GMimeStream *stream)
{
    // Valid because the GMimeStream is the first member of TarvioLineStream.
    return reinterpret_cast<TarvioLineStream *>(stream);
}

gint64 boundEnd(GMimeStream *stream)
{
    // A bound_end of -1 means unbounded, so the source's full size is the end.
    return stream->bound_end != -1 ? stream->bound_end : self(stream)->source->size();
}

ssize_t streamRead(GMimeStream *stream, char *buf, size_t len)
{
    const gint64 end = boundEnd(stream);
    if (stream->position >= end)
        return 0;
    // Never reads past the stream's own bound, so a substream for a part stops at the part's end.
    const qint64 wanted = std::min<qint64>(static_cast<qint64>(len), end - stream->position);
    const qint64 n = self(stream)->source->read(stream->position, buf, wanted);
    stream->position += n;
    return static_cast<ssize_t>(n);
}

ssize_t streamWrite(GMimeStream *, const char *, size_t)
{
    // The stream is read-only; every write reports an error.
    return -1;
}

int streamFlush(GMimeStream *)
{
    return 0;
}

int streamClose(GMimeStream *)
{
    return 0;
}

gboolean streamEos(GMimeStream *stream)
{
    // Cancellation also counts as the end so the parser stops reading.
    return stream->position >= boundEnd(stream) || self(stream)->source->cancelled();
}

int streamReset(GMimeStream *stream)
{
    stream->position = stream->bound_start;
    return 0;
}

gint64 streamSeek(GMimeStream *stream, gint64 offset, GMimeSeekWhence whence)
{
    const gint64 end = boundEnd(stream);
    gint64 real = stream->position;
    switch (whence) {
    case GMIME_STREAM_SEEK_SET:
        real = offset;
        break;
    case GMIME_STREAM_SEEK_CUR:
        real = stream->position + offset;
        break;
    case GMIME_STREAM_SEEK_END:
        real = end + offset;
        break;
    }
    // Seeks outside the bounds are clamped instead of failing.
    real = std::clamp(real, stream->bound_start, end);
    stream->position = real;
    return real;
}

gint64 streamTell(GMimeStream *stream)
{
    return stream->position;
}

gint64 streamLength(GMimeStream *stream)
{
    return boundEnd(stream) - stream->bound_start;
}

GMimeStream *newStream(LineSource *source, gint64 start, gint64 end)
{
    auto *stream = static_cast<TarvioLineStream *>(g_object_new(lineStreamType(), nullptr));
    // The source is set before construction so boundEnd works from the first call.
    stream->source = source;
    g_mime_stream_construct(&stream->parent, start, end);
    return &stream->parent;
}

GMimeStream *streamSubstream(GMimeStream *stream, gint64 start, gint64 end)
{
    // The new stream shares the source rather than copying it.
    return newStream(self(stream)->source, start, end);
}

void classInit(gpointer klass, gpointer)
{
    auto *streamClass = static_cast<GMimeStreamClass *>(klass);
    streamClass->read = streamRead;
    streamClass->write = streamWrite;
    streamClass->flush = streamFlush;
    streamClass->close = streamClose;
    streamClass->eos = streamEos;
    streamClass->reset = streamReset;
    streamClass->seek = streamSeek;
    streamClass->tell = streamTell;
    streamClass->length = streamLength;
    streamClass->substream = streamSubstream;
}

GType lineStreamType()
{
    static GType type = 0;
    static std::once_flag once;
    // Registers the type once, even with concurrent first calls.
    std::call_once(once, [] {
        GTypeInfo info{};
        info.class_size = sizeof(TarvioLineStreamClass);
        info.class_init = classInit;
        info.instance_size = sizeof(TarvioLineStream);
        type = g_type_register_static(GMIME_TYPE_STREAM, "TarvioLineStream", &info, GTypeFlags(0));
    });
    return type;
}

} // namespace

GMimeStream *newLineStream(LineSource *source)
{
    return newStream(source, 0, -1);
}

} // namespace tarvio
