#pragma once
// A deterministic source of realistic mail for the benchmarks. Every message is raw
// RFC 822 with CR LF line ends, as it arrives from a server: a Received chain, German
// names and subjects in RFC 2047 words (ISO-8859-1 Q and UTF-8 B), quoted-printable
// umlaut bodies, text+HTML alternatives and attachments of 50-500 KB in base64.
//
// The same options give the same bytes on every machine: the generator uses its own
// random numbers (splitmix64) and no library distributions, hashes or locale. Message
// number i depends only on the options and i, never on count, so a corpus of n messages
// is the start of every larger one with the same seed.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <functional>

namespace tarvio::bench {

struct CorpusOptions
{
    quint64 seed = 1;
    int count = 1000;
    // False: no message gets attachments (the mixed share becomes plain text).
    bool withAttachments = true;
    // Shares of the messages, in percent: multipart/mixed with attachments and
    // multipart/alternative (text + HTML); the rest is plain text.
    int attachmentPercent = 7;
    int alternativePercent = 30;
    // Decoded size of one attachment, drawn evenly from this range.
    int minAttachmentBytes = 50 * 1024;
    int maxAttachmentBytes = 500 * 1024;
};

enum class MessageShape { PlainText, Alternative, WithAttachments };

// Message number index (0-based) of the corpus the options describe.
QByteArray generateMessage(const CorpusOptions &options, int index);

// The shape message number index has; cheap, without building the message.
MessageShape messageShape(const CorpusOptions &options, int index);

// All options.count messages, in order.
QList<QByteArray> generateCorpus(const CorpusOptions &options);

// The same messages handed one by one to sink, so a large corpus never sits in memory.
void generateCorpus(const CorpusOptions &options, const std::function<void(const QByteArray &message)> &sink);

// One message as an mbox entry: a "From " line (sender from Return-Path, time from the
// newest Received field, else the Date field), the message with every line matching
// ">*From " quoted by one more '>' (mboxrd), and an empty line. The line ends follow the
// message's own (CR LF for generated mail).
QByteArray mboxEntry(const QByteArray &message);

// The messages of an mbox written by mboxEntry, with the quoting undone.
QList<QByteArray> splitMbox(QByteArrayView mbox);

} // namespace tarvio::bench
