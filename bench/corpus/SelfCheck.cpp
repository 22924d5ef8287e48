/*
 * Tests the corpus generator against itself and against the mail rules the benchmarks rely on,
 * printing one ok or FAILED line per check through Report. runSelfCheck first compares several
 * ways of producing the same corpus, then a neighbouring seed, then a pinned SHA-1 of a fixed
 * reference corpus. It then passes each message through checkMessage, which checks line ends, line
 * lengths and header fields before handing the whole message to checkEntity. checkEntity descends
 * into multipart bodies recursively, and both functions record faults and counts in one shared
 * Shape. Finally every message goes through mboxEntry, and the joined mbox must split back into
 * the same list.
 */
#include "corpus/SelfCheck.h"

#include "corpus/CorpusGenerator.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QList>
#include <QRegularExpression>

#include <array>
#include <optional>

namespace tarvio::bench {

namespace {

// SHA-1 of the first 200 messages of seed 1 with the default options. It pins the
// corpus across machines, compilers and Qt versions: figures in bench/RESULTS.md are
// only comparable on the same bytes. When the generator is changed on purpose, put the
// new digest here and measure again.
constexpr char kReferenceDigest[] = "1b94df91354e143fa8c170db14b8e725b106db07";
// The reference corpus always has this many messages, whatever count the caller asked for.
constexpr int kReferenceCount = 200;

// Prints each check's verdict and remembers whether all of them held; one failed check keeps allOk
// false for the rest of the run.
class Report
{
public:
    explicit Report(QTextStream &out) : m_out(out) {}

    void check(bool ok, const QString &what, const QString &detail = {})
    {
        // Both labels are eight characters wide, so the descriptions line up.
        m_out << (ok ? "ok      " : "FAILED  ") << what;
        if (!detail.isEmpty())
            m_out << " (" << detail << ')';
        m_out << Qt::endl;
        m_allOk = m_allOk && ok;
    }
    bool allOk() const { return m_allOk; }

private:
    QTextStream &m_out;
    bool m_allOk = true;
};

// Views into the checked text, not copies, so that text must outlive the Entity.
struct Entity
{
    QByteArrayView headers; // with the line end of its last line
    QByteArrayView body;
};

// Splits at the first empty line; no value when the block has no CR LF CR LF.
std::optional<Entity> splitEntity(QByteArrayView text)
{
    // An entity that starts with an empty line has no header fields; its headers stay empty, and
    // callers then fall back to defaults such as text/plain.
    if (text.startsWith("\r\n"))
        return Entity{QByteArrayView(), text.sliced(2)};
    const qsizetype end = text.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    // Example: for "A: b" CR LF CR LF "body", end is 4, headers keep "A: b" with its CR LF (6
    // bytes), and body begins 4 bytes after end, at "body".
    return Entity{text.first(end + 2), text.sliced(end + 4)};
}

// Unfolded values of every field called name.
QList<QByteArray> fieldValues(QByteArrayView headers, QByteArrayView name)
{
    QList<QByteArray> values;
    // Splitting at LF leaves each CR on its line, removed below; the element after the final line
    // end is empty and never matches.
    const QList<QByteArray> lines = headers.toByteArray().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].chopped(lines[i].endsWith('\r') ? 1 : 0);
        // A name matches only when a colon follows it at once, compared case-insensitively, so
        // "Content-Type-X:" or "To :" are not taken as Content-Type or To.
        if (line.size() <= name.size() || line[name.size()] != ':'
            || qstrnicmp(line.constData(), name.size(), name.data(), name.size()) != 0)
            continue;
        QByteArray value = line.mid(name.size() + 1);
        // Continuation lines, those starting with space or tab, are appended with their leading
        // white space, and simplified then folds it: "Subject: a" followed by " b" gives "a b".
        while (i + 1 < lines.size() && (lines[i + 1].startsWith(' ') || lines[i + 1].startsWith('\t'))) {
            ++i;
            value += lines[i].chopped(lines[i].endsWith('\r') ? 1 : 0);
        }
        values.append(value.simplified());
    }
    return values;
}

// Example: for multipart/mixed; boundary="q1" it returns q1, with or without the quotes; when the
// parameter is absent the result is empty.
QByteArray parameter(const QByteArray &value, const QByteArray &name)
{
    const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=\"?([^\";]*)\"?").arg(QString::fromLatin1(name)),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(value));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

// What checking one message found: fault texts in the order met, plus the attachment count and the
// subject and quoted-printable flags that runSelfCheck sums for the mix.
struct Shape
{
    QStringList faults;
    int attachments = 0;
    bool latin1QSubject = false;
    bool utf8BSubject = false;
    bool qpUmlauts = false;
};

// Measures each CR LF separated line without its line end; the first line longer than limit adds
// one fault naming its length and ends the scan, so one call adds at most one fault.
void checkLines(QByteArrayView part, qsizetype limit, const char *what, Shape &s)
{
    for (qsizetype pos = 0; pos < part.size();) {
        qsizetype end = part.indexOf("\r\n", pos);
        if (end < 0)
            end = part.size();
        if (end - pos > limit) {
            s.faults.append(QStringLiteral("%1 line of %2 bytes").arg(QLatin1String(what)).arg(end - pos));
            return;
        }
        pos = end + 2;
    }
}

// Walks one MIME entity and its children.
void checkEntity(QByteArrayView text, const CorpusOptions &o, Shape &s)
{
    const std::optional<Entity> e = splitEntity(text);
    if (!e) {
        s.faults.append(QStringLiteral("part without a header block"));
        return;
    }
    // A part without Content-Type counts as text/plain; the type is lower-cased for the prefix
    // tests, while the boundary is read from the original value so that its case is kept.
    const QList<QByteArray> types = fieldValues(e->headers, "Content-Type");
    const QByteArray type = types.isEmpty() ? QByteArray("text/plain") : types.first().toLower();
    if (type.startsWith("multipart/")) {
        const QByteArray b = parameter(types.first(), "boundary");
        if (b.isEmpty()) {
            s.faults.append(QStringLiteral("multipart without boundary"));
            return;
        }
        const QByteArray open = "--" + b + "\r\n";
        // The body must end with the closing delimiter, which includes the CR LF before it and a
        // final CR LF after it.
        const QByteArray close = "\r\n--" + b + "--\r\n";
        if (!e->body.endsWith(close)) {
            s.faults.append(QStringLiteral("multipart not closed"));
            return;
        }
        // Text before the first delimiter line is skipped. Each child runs from just after its
        // delimiter line to the CR LF before the next one, which stays in the child; the last
        // child ends two bytes into close. Example: for --b, A, --b, B, --b--, each followed by CR
        // LF (23 bytes), the children are bytes 5 to 8 and 13 to 16.
        qsizetype pos = e->body.indexOf(open);
        int children = 0;
        while (pos >= 0) {
            const qsizetype start = pos + open.size();
            qsizetype next = e->body.indexOf("\r\n" + open, start);
            const qsizetype end = next >= 0 ? next + 2 : e->body.size() - close.size() + 2;
            checkEntity(e->body.sliced(start, end - start), o, s);
            ++children;
            pos = next >= 0 ? next + 2 : -1;
        }
        // A multipart with fewer than two children is a fault even when it is closed properly.
        if (children < 2)
            s.faults.append(QStringLiteral("multipart with %1 parts").arg(children));
        return;
    }
    const QList<QByteArray> cte = fieldValues(e->headers, "Content-Transfer-Encoding");
    // No Content-Transfer-Encoding counts as 7bit, which has no line limit here beyond the
    // whole-message one.
    const QByteArray encoding = cte.isEmpty() ? QByteArray("7bit") : cte.first().toLower();
    if (encoding == "base64")
        checkLines(e->body, 76, "base64", s);
    if (encoding == "quoted-printable") {
        checkLines(e->body, 76, "quoted-printable", s);
        // Sets the flag when the body holds any of the listed escapes; only quoted-printable parts
        // are searched.
        static const QRegularExpression umlaut(QStringLiteral("=(FC|E4|F6|DF|C3=BC|C3=A4|C3=B6|C3=9F)"));
        if (umlaut.match(QString::fromLatin1(e->body)).hasMatch())
            s.qpUmlauts = true;
    }
    const QList<QByteArray> disposition = fieldValues(e->headers, "Content-Disposition");
    // The disposition must start with attachment in lower case; other parts are not counted.
    if (!disposition.isEmpty() && disposition.first().startsWith("attachment")) {
        ++s.attachments;
        if (encoding != "base64") {
            s.faults.append(QStringLiteral("attachment not in base64"));
            return;
        }
        // The decoded size must lie within the options' bounds, both ends included.
        const qsizetype size = QByteArray::fromBase64(e->body.toByteArray()).size();
        if (size < o.minAttachmentBytes || size > o.maxAttachmentBytes)
            s.faults.append(QStringLiteral("attachment of %1 bytes").arg(size));
    }
}

// Checks one raw message against the expected shape. A bare line end or a missing header end
// returns at once and skips every later check; other faults accumulate.
Shape checkMessage(const QByteArray &message, MessageShape expected, const CorpusOptions &o)
{
    Shape s;
    // Line ends: CR LF only.
    for (qsizetype i = 0; i < message.size(); ++i) {
        // A LF not preceded by CR, or a CR not followed by LF, counts as a bare line end,
        // including one at the first or last byte.
        if ((message[i] == '\n' && (i == 0 || message[i - 1] != '\r'))
            || (message[i] == '\r' && (i + 1 == message.size() || message[i + 1] != '\n'))) {
            s.faults.append(QStringLiteral("bare CR or LF at byte %1").arg(i));
            return s;
        }
    }
    if (!message.endsWith("\r\n"))
        s.faults.append(QStringLiteral("no line end at the end"));
    // 998 bytes per line, not counting the CR LF, is the mail line limit.
    checkLines(message, 998, "overlong", s);

    const qsizetype headerEnd = message.indexOf("\r\n\r\n");
    // headerEnd 0 means the message begins with an empty line, that is, it has no header fields at
    // all, which is also a fault here.
    if (headerEnd <= 0) {
        s.faults.append(QStringLiteral("header block not ended by CR LF CR LF"));
        return s;
    }
    const QByteArrayView headers = QByteArrayView(message).first(headerEnd + 2);
    // A field line is either a name of printable characters other than space and colon, followed
    // by a colon, or a continuation starting with space or tab; only the first bad line is
    // reported.
    static const QRegularExpression fieldLine(QStringLiteral("^([!-9;-~]+:|[ \\t]).*$"));
    for (const QByteArray &line : headers.toByteArray().split('\n')) {
        const QByteArray content = line.chopped(line.endsWith('\r') ? 1 : 0);
        if (!content.isEmpty() && !fieldLine.match(QString::fromLatin1(content)).hasMatch()) {
            s.faults.append(QStringLiteral("not a header line: %1").arg(QString::fromLatin1(content.left(40))));
            break;
        }
    }
    // Each listed field must appear exactly once, except Received, which must appear at least once
    // and may repeat.
    for (const char *name : {"From", "To", "Date", "Subject", "Message-ID", "MIME-Version", "Content-Type", "Received"}) {
        const qsizetype n = fieldValues(headers, name).size();
        if (n == 0 || (n > 1 && qstrcmp(name, "Received") != 0))
            s.faults.append(QStringLiteral("%1 %2 times").arg(QLatin1String(name)).arg(n));
    }
    static const QRegularExpression word(QStringLiteral("=\\?[^?\\s]+\\?[QqBb]\\?[^?\\s]*\\?="));
    for (auto it = word.globalMatch(QString::fromLatin1(headers)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Encoded words may be at most 75 characters long, measured over the whole match.
        if (m.capturedLength() > 75)
            s.faults.append(QStringLiteral("encoded word of %1 characters").arg(m.capturedLength()));
    }
    const QList<QByteArray> subject = fieldValues(headers, "Subject");
    if (!subject.isEmpty()) {
        // Only the upper- and lower-case spellings written here count; the flags feed the mix
        // check.
        s.latin1QSubject = subject.first().contains("=?ISO-8859-1?Q?") || subject.first().contains("=?iso-8859-1?Q?");
        s.utf8BSubject = subject.first().contains("=?UTF-8?B?") || subject.first().contains("=?utf-8?B?");
    }

    const QByteArray type = fieldValues(headers, "Content-Type").value(0).toLower();
    // The top-level type is compared by prefix, so parameters such as a boundary may follow it.
    const char *wanted = expected == MessageShape::PlainText     ? "text/plain"
                         : expected == MessageShape::Alternative ? "multipart/alternative"
                                                                 : "multipart/mixed";
    if (!type.startsWith(wanted))
        s.faults.append(QStringLiteral("Content-Type %1, expected %2").arg(QString::fromLatin1(type), QLatin1String(wanted)));
    // checkEntity sees the whole message, so the top-level part is walked the same way as its
    // children and adds to s.attachments.
    checkEntity(message, o, s);
    // Attachments must appear exactly when the expected shape is WithAttachments.
    if ((expected == MessageShape::WithAttachments) != (s.attachments > 0))
        s.faults.append(QStringLiteral("%1 attachments").arg(s.attachments));
    return s;
}

// SHA-1 of the messages' bytes in order, joined with no separator, as 40 lower-case hex
// characters.
QByteArray digest(const QList<QByteArray> &messages)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QByteArray &m : messages)
        hash.addData(m);
    return hash.result().toHex();
}

} // namespace

bool runSelfCheck(quint64 seed, int count, QTextStream &out)
{
    Report report(out);
    CorpusOptions o;
    o.seed = seed;
    o.count = count;
    out << "corpus self-check: seed " << seed << ", " << count << " messages" << Qt::endl;

    // Determinism: list form twice, streaming form, random access, and a shorter corpus
    // being the start of the longer one.
    const QList<QByteArray> corpus = generateCorpus(o);
    report.check(corpus.size() == count, QStringLiteral("corpus has %1 messages").arg(count));
    // The list form is generated a second time here and once more in streaming form; both must
    // equal the first run byte for byte.
    report.check(generateCorpus(o) == corpus, QStringLiteral("same seed, same bytes"));
    QList<QByteArray> streamed;
    generateCorpus(o, [&](const QByteArray &m) { streamed.append(m); });
    report.check(streamed == corpus, QStringLiteral("streaming form gives the same bytes"));
    if (count > 0) {
        // Example: count 2000 gives middle 1000, so message 1000 is generated alone, and a corpus
        // of 1000 must equal the first 1000 messages.
        const int middle = count / 2;
        report.check(generateMessage(o, middle) == corpus[middle], QStringLiteral("message %1 alone is the same").arg(middle));
        CorpusOptions half = o;
        half.count = middle;
        report.check(generateCorpus(half) == corpus.first(middle),
                     QStringLiteral("a corpus of %1 is the start of the corpus of %2").arg(middle).arg(count));
    }
    CorpusOptions other = o;
    other.seed = seed + 1;
    const QList<QByteArray> otherCorpus = generateCorpus(other);
    int same = 0;
    for (int i = 0; i < count; ++i)
        same += otherCorpus[i] == corpus[i];
    // The next seed must differ at every index: one equal message at the same position fails the
    // check, while an empty corpus passes.
    report.check(count == 0 || same == 0, QStringLiteral("seed %1 gives other messages").arg(seed + 1),
                 QStringLiteral("%1 of %2 equal").arg(same).arg(count));

    // Uses seed 1 and default options apart from count, whatever seed and count were given, so the
    // digest can be compared with kReferenceDigest on every run.
    CorpusOptions reference;
    reference.seed = 1;
    reference.count = kReferenceCount;
    const QByteArray referenceDigest = digest(generateCorpus(reference));
    report.check(referenceDigest == kReferenceDigest, QStringLiteral("seed 1 gives the reference bytes"),
                 QStringLiteral("SHA-1 of %1 messages %2, expected %3")
                     .arg(kReferenceCount)
                     .arg(QString::fromLatin1(referenceDigest), QString::fromLatin1(kReferenceDigest)));

    // Shape of every message.
    std::array<int, 3> shapes{};
    int faulty = 0, attachments = 0, latin1Q = 0, utf8B = 0, qpUmlauts = 0;
    qint64 bytes = 0;
    QString firstFault;
    for (int i = 0; i < count; ++i) {
        const MessageShape expected = messageShape(o, i);
        // shapes counts the expected shapes, indexed by the enum's value; the report labels
        // indexes 0, 1 and 2 as plain, text+HTML and with attachments.
        ++shapes[int(expected)];
        const Shape s = checkMessage(corpus[i], expected, o);
        bytes += corpus[i].size();
        attachments += s.attachments;
        latin1Q += s.latin1QSubject;
        utf8B += s.utf8BSubject;
        qpUmlauts += s.qpUmlauts;
        if (!s.faults.isEmpty()) {
            // Only the first faulty message's faults are kept for the report; the others are just
            // counted.
            if (++faulty == 1)
                firstFault = QStringLiteral("message %1: %2").arg(i).arg(s.faults.join(QStringLiteral("; ")));
        }
    }
    report.check(faulty == 0,
                 QStringLiteral("every message: CR LF line ends, header block ended by CR LF CR LF, header "
                                "fields, encoded words, MIME structure, attachment sizes"),
                 faulty ? QStringLiteral("%1 faulty, first %2").arg(faulty).arg(firstFault) : QString());
    // Corpora under 200 messages pass without the mix test. From 200 on, each expected shape, both
    // subject encodings and quoted-printable umlauts must occur at least once.
    const bool mixed = count < 200 || (shapes[0] > 0 && shapes[1] > 0 && shapes[2] > 0 && latin1Q > 0 && utf8B > 0 && qpUmlauts > 0);
    report.check(mixed, QStringLiteral("the mix"),
                 QStringLiteral("%1 plain, %2 text+HTML, %3 with %4 attachments; subjects in ISO-8859-1 Q %5, "
                                "UTF-8 B %6; quoted-printable umlauts in %7; %8 bytes, %9 per message")
                     .arg(shapes[0])
                     .arg(shapes[1])
                     .arg(shapes[2])
                     .arg(attachments)
                     .arg(latin1Q)
                     .arg(utf8B)
                     .arg(qpUmlauts)
                     .arg(bytes)
                     .arg(count ? bytes / count : 0));

    // mbox: quoting and splitting give the messages back.
    QByteArray mbox;
    int quotedLines = 0;
    for (const QByteArray &m : corpus) {
        const QByteArray entry = mboxEntry(m);
        // Counts lines in the entry that begin with >From or >>From; the count is only reported.
        quotedLines += entry.count("\n>From ") + entry.count("\n>>From ");
        mbox += entry;
    }
    // The whole mbox, all entries joined, must split back into exactly the messages, in order.
    report.check(splitMbox(mbox) == corpus, QStringLiteral("mbox round trip"),
                 QStringLiteral("%1 quoted \"From \" lines").arg(quotedLines));
    return report.allOk();
}

} // namespace tarvio::bench
