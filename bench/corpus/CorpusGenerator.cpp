/*
 * Generates a reproducible corpus of synthetic German-language e-mail messages for benchmarks, and
 * can wrap them in mbox form and split an mbox back into messages. Each message index gets its own
 * splitmix64 seed derived from the corpus seed. A MessageWriter then takes every choice from one
 * Rng in a fixed order: shape, people, date, subject, header style, body text, parts and header
 * fields. A body is built as BodyText, rendered as plain text or HTML, encoded into Parts and
 * nested with multipart; write puts the header fields in front of it. mboxEntry adds a From_ line
 * and quotes From lines with '>', and splitMbox strips that quoting again.
 */
#include "corpus/CorpusGenerator.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace tarvio::bench {

namespace {

// ---------------------------------------------------------------------------------------
// Random numbers: splitmix64, the same sequence everywhere.

class Rng
{
public:
    // The seed becomes the state unchanged. Two Rng objects built from the same seed yield the
    // same sequence, which messageShape relies on to replay the first draw of a message.
    explicit Rng(quint64 seed) : m_state(seed) {}

    // The state only ever grows by a fixed increment, and each output is a mix of a copy of it.
    // The n-th value therefore depends only on the seed and on n, so every extra or missing draw
    // shifts all later values of the message.
    quint64 next()
    {
        m_state += 0x9E3779B97F4A7C15ull;
        quint64 z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Evenly in [0, n) for n > 0 (multiply-shift; the bias is below 2^-32).
    quint32 below(quint32 n) { return quint32(((next() >> 32) * quint64(n)) >> 32); }
    // Evenly in [lo, hi].
    int between(int lo, int hi) { return lo + int(below(quint32(hi - lo + 1))); }
    // below(100) yields 0..99, so p <= 0 is never true and p >= 100 is always true; percent(15) is
    // true for 15 of the 100 values.
    bool percent(int p) { return int(below(100)) < p; }

    // One draw picks an index uniformly in [0, N); N must be nonzero and fit in quint32.
    template<typename T, std::size_t N>
    const T &pick(const std::array<T, N> &list)
    {
        return list[below(quint32(N))];
    }

    // Eight bytes come from each draw, lowest byte first, so the bytes do not depend on host byte
    // order.
    void fill(char *data, qsizetype size)
    {
        qsizetype i = 0;
        for (; i + 8 <= size; i += 8) {
            const quint64 v = next();
            for (int b = 0; b < 8; ++b)
                data[i + b] = char(v >> (8 * b));
        }
        // One more draw is always taken for the tail, even when size is a multiple of 8 and no
        // byte is left. For example, size 10 uses two draws with bytes 8 and 9 taken from the low
        // bytes of the second, and size 8 also uses two draws.
        const quint64 v = next();
        for (int b = 0; i < size; ++i, ++b)
            data[i] = char(v >> (8 * b));
    }

private:
    quint64 m_state;
};

// The corpus seed is mixed once, then combined with the index times an odd constant, and mixed
// again. Neighbouring indices thus start unrelated streams, and a message's bytes do not depend on
// how many messages came before it.
quint64 messageSeed(quint64 seed, int index)
{
    Rng mix(seed);
    const quint64 base = mix.next();
    // The index passes through quint32 before widening, so a negative index becomes a large
    // unsigned value instead of being sign-extended.
    Rng mix2(base ^ (quint64(quint32(index)) * 0xD1B54A32D192ED03ull + 1));
    return mix2.next();
}

// Takes exactly one draw r in [0, 100). write calls this first, so messageShape can replay it
// without building the message.
MessageShape chooseShape(Rng &rng, const CorpusOptions &o)
{
    const int r = int(rng.below(100));
    // With attachmentPercent 20 and alternativePercent 30: r 0–19 gives attachments (or plain text
    // when withAttachments is off), r 20–49 gives Alternative, and r 50–99 gives plain text.
    // Turning attachments off does not widen the Alternative band.
    if (r < o.attachmentPercent)
        return o.withAttachments ? MessageShape::WithAttachments : MessageShape::PlainText;
    if (r < o.attachmentPercent + o.alternativePercent)
        return MessageShape::Alternative;
    return MessageShape::PlainText;
}

// ---------------------------------------------------------------------------------------
// Vocabulary. Texts are UTF-8 here and converted to each message's character set.

struct Name
{
    // UTF-8 text, converted later through QString::fromUtf8.
    const char *first;
    // Chooses the gendered forms of salutation in makeBody: "Sehr geehrte Frau" against "Sehr
    // geehrter Herr", and "Liebe" against "Lieber".
    bool female;
};

// Several names hold characters that ISO-8859-1 lacks. Those names push header text to UTF-8
// encoded words, and asciiFold has cases for them when it builds the local part of an address.
constexpr std::array<Name, 32> kFirstNames = {{
    {"Jürgen", false}, {"Sören", false},   {"Bärbel", true},   {"Jörg", false},     {"Günther", false},
    {"Käthe", true},   {"Max", false},     {"Anna", true},     {"Lukas", false},    {"Lena", true},
    {"Özlem", true},   {"Łukasz", false},  {"Zoë", true},      {"François", false}, {"Björn", false},
    {"Maren", true},   {"Thomas", false},  {"Sabine", true},   {"Stefan", false},   {"Ute", true},
    {"Hans-Peter", false}, {"Claudia", true}, {"Matthias", false}, {"Jana", true},  {"Gisela", true},
    {"Ralf", false},   {"Anke", true},     {"Dörte", true},    {"Uwe", false},      {"Heike", true},
    {"Timo", false},   {"Müge", true},
}};

// Surnames with ß and umlauts fold to "ss", "ae" and so on in addresses. Entries with characters
// beyond ISO-8859-1 force the UTF-8 branch of textTokens.
constexpr std::array<const char *, 30> kLastNames = {{
    "Müller",  "Schröder", "Weiß",      "Groß",    "Köhler",   "Schmidt", "Becker",  "Hoffmann",
    "Krämer",  "Schäfer",  "Wagner",    "Yılmaz",  "Nowak",    "Fuchs",   "Böhm",    "Meyer",
    "Lehmann", "Günther",  "Dubois",    "Jäger",   "Möller",   "Zimmermann", "Hübner", "Schulz",
    "Koch",    "Brandt",   "Voß",       "Kühn",    "Peters",   "Öztürk",
}};

// Domains for generated senders and for the older Message-IDs in References; the part after '@'
// also names SMTP hosts in receivedChain.
constexpr std::array<const char *, 12> kDomains = {{
    "beispiel.de", "example.net", "muster-gmbh.de", "firma-schulz.de", "stadtwerke-nordheim.de",
    "example.org", "kanzlei-brandt.de", "posteingang.example.com", "web.example.de", "mail.example.at",
    "uni-suedstadt.de", "handwerk-koch.de",
}};

// Some subjects hold an en dash, which Windows-1252 can encode and ISO-8859-1 cannot. One holds a
// character outside the BMP, which only UTF-8 encoded words can carry; in 8-bit charsets it
// becomes '?'.
constexpr std::array<const char *, 28> kSubjects = {{
    "Besprechung am Donnerstag",
    "Angebot für die Überarbeitung der Website",
    "Rechnung Nr. 2024-0815",
    "Grüße aus Köln",
    "Änderungen im Vertrag",
    "Einladung zur Weihnachtsfeier",
    "Protokoll der Sitzung vom 12. März",
    "Urlaubsvertretung",
    "Frage zur Lieferung",
    "Bestätigung Ihrer Bestellung",
    "Termin verschoben – bitte um Rückmeldung",
    "Übergabe der Schlüssel",
    "Kostenvoranschlag für die Dachsanierung",
    "Neuigkeiten aus dem Verein",
    "Fotos vom Sommerfest 🎉",
    "Zugangsdaten für das Kundenportal",
    "Mahnung: offene Posten",
    "Glückwunsch zum Geburtstag!",
    "Straßensperrung in der Goethestraße",
    "Bewerbung als Bürokauffrau",
    "Rückfrage zu Ihrem Schreiben vom 3. Mai",
    "Wichtig: Wartungsarbeiten am Samstag",
    "Schöne Grüße und ein gutes neues Jahr",
    "Unterlagen für die Steuererklärung",
    "Lieferschein fehlt",
    "Ihre Anfrage – Größe und Maße",
    "Übersicht Quartalszahlen Q3",
    "Kündigung des Abonnements",
}};

// The sentences hold the euro sign and en dashes. latin1Substitutes replaces these before a part
// is tested for Latin-1, so such text can still be sent as ISO-8859-1.
constexpr std::array<const char *, 40> kSentences = {{
    "Vielen Dank für Ihre schnelle Antwort.",
    "Anbei finden Sie die gewünschten Unterlagen.",
    "Könnten Sie mir bitte bis Freitag Bescheid geben, ob der Termin passt?",
    "Die Lieferung verzögert sich leider um etwa zwei Wochen.",
    "Wir freuen uns auf die weitere Zusammenarbeit.",
    "Das Treffen findet im großen Besprechungsraum im dritten Stock statt.",
    "Bitte prüfen Sie die beigefügte Rechnung über 1.250,00 € und überweisen Sie den Betrag.",
    "Für Rückfragen stehe ich Ihnen gern zur Verfügung.",
    "Die Straße bleibt bis einschließlich Mittwoch gesperrt.",
    "Ich habe die Änderungen im Entwurf gelb markiert.",
    "Leider konnte ich Sie telefonisch nicht erreichen.",
    "Die Schlüssel liegen ab Montag beim Hausmeister bereit.",
    "Über eine kurze Rückmeldung würde ich mich sehr freuen.",
    "Wir haben die Größen noch einmal nachgemessen – sie stimmen.",
    "Bitte denken Sie daran, die Heizung über das Wochenende herunterzudrehen.",
    "Die Fotos vom Sommerfest sind jetzt im gemeinsamen Ordner.",
    "Nächste Woche bin ich im Urlaub; meine Kollegin übernimmt die Vertretung.",
    "Im Anhang schicke ich dir die Übersicht der Ausgaben für das erste Quartal.",
    "Der Kostenvoranschlag gilt bis zum Ende des Monats.",
    "Außerdem müssen wir noch über die Öffnungszeiten im Dezember sprechen.",
    "Könntest du bitte die Getränke für Samstag besorgen?",
    "Die Mitgliederversammlung beginnt pünktlich um 19 Uhr im Gemeindehaus.",
    "Ich melde mich, sobald ich Näheres weiß.",
    "Der Zugang zum Portal wurde für Sie freigeschaltet.",
    "Bei Fragen wenden Sie sich bitte an unser Büro in der Hauptstraße.",
    "Die Wartungsarbeiten dauern voraussichtlich von 8 bis 12 Uhr.",
    "Wir bitten um Verständnis für mögliche Einschränkungen.",
    "Herzlichen Glückwunsch und alles Gute für das neue Lebensjahr!",
    "Die Unterlagen für die Steuererklärung habe ich vollständig zusammengestellt.",
    "Laut unserer Buchhaltung ist die Zahlung noch nicht eingegangen.",
    "Der Grundriss der Küche ist im Anhang, bitte die Maße prüfen.",
    "Es wäre schön, wenn wir uns nächste Woche kurz abstimmen könnten.",
    "Die Bestellung wird in den nächsten Tagen verschickt.",
    "Vergiss bitte nicht, die Blumen zu gießen.",
    "Wir haben uns für das zweite Angebot entschieden.",
    "Die Präsentation ist fast fertig, es fehlen nur noch die Zahlen für März.",
    "Bitte bringt alle eure Ideen für das Jahresprogramm mit.",
    "Das Dach muss vor dem Winter dringend repariert werden.",
    "Gerne können wir das auch am Telefon besprechen.",
    "Für das leibliche Wohl ist gesorgt: Kaffee, Kuchen und Würstchen.",
}};

constexpr std::array<const char *, 6> kCompanies = {{
    "Schröder & Söhne GmbH", "Muster GmbH", "Kanzlei Brandt & Partner", "Stadtwerke Nordheim",
    "Handwerksbetrieb Koch", "Büroservice Weiß",
}};

constexpr std::array<const char *, 6> kStreets = {{
    "Hauptstraße 12", "Goethestraße 4a", "Am Mühlbach 7", "Königsallee 101", "Schloßplatz 3",
    "Lindenweg 19",
}};

constexpr std::array<const char *, 6> kCities = {{
    "50667 Köln", "80331 München", "20095 Hamburg", "01067 Dresden", "70173 Stuttgart", "1010 Wien",
}};

// Values for the X-Mailer or User-Agent field; write picks one when it adds that field.
constexpr std::array<const char *, 4> kMailers = {{
    "Briefkasten 4.1.2", "Postillion/2.3 (Linux)", "Schreibstube Mail 16.0", "Webmail 1.6.5",
}};

// ---------------------------------------------------------------------------------------
// Character sets.

enum class Charset { Latin1, Windows1252, Utf8 };

// Returns the single byte for c in Windows-1252, or -1. The switch maps a fixed set of punctuation
// and letters to bytes in 0x80–0x9F. Other code points map to themselves only below 0x80 or in
// 0xA0–0xFF. So U+00E4 gives 0xE4, while U+0080 as a code point gives -1.
int windows1252Byte(char32_t c)
{
    switch (c) {
    case 0x20AC: return 0x80;
    case 0x201A: return 0x82;
    case 0x201E: return 0x84;
    case 0x2026: return 0x85;
    case 0x2018: return 0x91;
    case 0x2019: return 0x92;
    case 0x201C: return 0x93;
    case 0x201D: return 0x94;
    case 0x2022: return 0x95;
    case 0x2013: return 0x96;
    case 0x2014: return 0x97;
    case 0x2122: return 0x99;
    case 0x0160: return 0x8A;
    case 0x0161: return 0x9A;
    case 0x0152: return 0x8C;
    case 0x0153: return 0x9C;
    case 0x017D: return 0x8E;
    case 0x017E: return 0x9E;
    case 0x0178: return 0x9F;
    default: break;
    }
    if (c < 0x80 || (c >= 0xA0 && c < 0x100))
        return int(c);
    return -1;
}

// The length is chosen by range: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// otherwise four. For example, U+00FC is in the two-byte range and gives 0xC0|3 = 0xC3, then
// 0x80|0x3C = 0xBC.
void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// Bytes of one character in cs; empty when cs cannot hold it.
QByteArray encodeChar(char32_t c, Charset cs)
{
    QByteArray out;
    switch (cs) {
    case Charset::Utf8:
        appendUtf8(out, c);
        break;
    // Latin-1 holds exactly the code points below 0x80 and 0xA0–0xFF; the C1 range 0x80–0x9F and
    // everything above 0xFF give an empty result.
    case Charset::Latin1:
        if (c < 0x80 || (c >= 0xA0 && c < 0x100))
            out.append(char(c));
        break;
    case Charset::Windows1252:
        if (const int b = windows1252Byte(c); b >= 0)
            out.append(char(b));
        break;
    }
    return out;
}

// Stops at the first code point that cs cannot encode; an empty list counts as encodable.
bool encodable(const QList<uint> &codePoints, Charset cs)
{
    for (uint c : codePoints) {
        if (encodeChar(char32_t(c), cs).isEmpty())
            return false;
    }
    return true;
}

// For the 8-bit charsets, each character that cannot be encoded becomes '?'. textPart checks
// encodable first and switches to UTF-8, so this replacement does not happen on that path.
QByteArray encodeText(const QString &text, Charset cs)
{
    if (cs == Charset::Utf8)
        return text.toUtf8();
    QByteArray out;
    // Each encodable character is one byte in Latin-1 and Windows-1252, so text.size() is enough
    // except where surrogate pairs shrink to one '?'.
    out.reserve(text.size());
    for (uint c : text.toUcs4()) {
        const QByteArray b = encodeChar(char32_t(c), cs);
        out.append(b.isEmpty() ? QByteArray("?") : b);
    }
    return out;
}

// Checks UTF-16 code units, so a surrogate pair counts as non-ASCII. An empty string is ASCII.
bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// What older mailers write instead of the characters ISO-8859-1 lacks.
QString latin1Substitutes(QString text)
{
    // The substitutions run before textPart's encodable check. A sentence with a euro amount can
    // therefore stay ISO-8859-1, with "EUR" in place of the symbol, instead of falling back to
    // UTF-8.
    text.replace(QString::fromUtf8("€"), QStringLiteral("EUR"));
    text.replace(QString::fromUtf8("–"), QStringLiteral("-"));
    text.replace(QString::fromUtf8("„"), QStringLiteral("\""));
    text.replace(QString::fromUtf8("“"), QStringLiteral("\""));
    return text;
}

// Always draws exactly once, whatever cs is, so the number of draws does not depend on the
// charset. The draw picks the upper-case or lower-case spelling of the label.
QByteArray charsetLabel(Charset cs, Rng &rng)
{
    const bool upper = rng.percent(50);
    switch (cs) {
    case Charset::Latin1: return upper ? "ISO-8859-1" : "iso-8859-1";
    case Charset::Windows1252: return upper ? "Windows-1252" : "windows-1252";
    case Charset::Utf8: break;
    }
    return upper ? "UTF-8" : "utf-8";
}

// ---------------------------------------------------------------------------------------
// Transfer encodings.

constexpr char kHex[] = "0123456789ABCDEF";

// Quoted-printable of text whose lines end in CR LF; output lines stay within 76 bytes.
QByteArray quotedPrintable(QByteArrayView text)
{
    // Each CR LF-terminated input line is encoded on its own. Printable ASCII other than '=' stays
    // literal. A blank or tab stays literal unless it ends the line, where transport could strip
    // it. Everything else, including a bare CR or LF inside a line, becomes =XX.
    QByteArray out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype pos = 0;
    // The loop runs while pos <= size, so text ending in CR LF ends with one empty last line and
    // then exits through `last`. For example, "a b \r\n" becomes "a b=20\r\n". Empty input gives
    // empty output.
    while (pos <= text.size()) {
        qsizetype end = text.indexOf("\r\n", pos);
        const bool last = end < 0;
        if (last)
            end = text.size();
        const QByteArrayView line = text.sliced(pos, end - pos);
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const uchar c = uchar(line[i]);
            const bool trailingBlank = (c == ' ' || c == '\t') && i + 1 == line.size();
            char piece[3];
            int n = 1;
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !trailingBlank)) {
                piece[0] = char(c);
            } else {
                piece[0] = '=';
                piece[1] = kHex[c >> 4];
                piece[2] = kHex[c & 15];
                n = 3;
            }
            // Room for the soft break '=' unless this is the line's last piece.
            const bool lastPiece = i + 1 == line.size();
            // A piece that is not last must leave column 76 free for the soft-break '='. For
            // example, at column 74 a three-byte =XX that is not last gives 77 > 75, so "=\r\n"
            // comes first. The same piece as the last of the line would still be tested against
            // 76.
            if (column + n > (lastPiece ? 76 : 75)) {
                out.append("=\r\n");
                column = 0;
            }
            out.append(piece, n);
            column += n;
        }
        if (last)
            break;
        out.append("\r\n");
        pos = end + 2;
    }
    return out;
}

// Base64 in lines of 76 characters, each ending in CR LF.
QByteArray base64Lines(QByteArrayView data)
{
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Four characters per started group of three bytes; 100 bytes give 34 groups, so 136
    // characters.
    const qsizetype encoded = (data.size() + 2) / 3 * 4;
    // Two more bytes for the CR LF of each started 76-character line. 136 characters need 2 lines,
    // so the buffer is 140 bytes, exactly what put and the final CR LF write.
    QByteArray out(encoded + (encoded + 75) / 76 * 2, Qt::Uninitialized);
    char *o = out.data();
    int column = 0;
    const auto *in = reinterpret_cast<const uchar *>(data.data());
    qsizetype i = 0;
    auto put = [&](char c) {
        *o++ = c;
        // The CR LF is written right after the 76th character, so output whose length is a
        // multiple of 76 already ends in CR LF when the loop finishes.
        if (++column == 76) {
            *o++ = '\r';
            *o++ = '\n';
            column = 0;
        }
    };
    for (; i + 3 <= data.size(); i += 3) {
        const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
        put(table[v >> 18]);
        put(table[(v >> 12) & 63]);
        put(table[(v >> 6) & 63]);
        put(table[v & 63]);
    }
    // One or two leftover bytes give a padded quartet. A single 0xFF gives v = 0xFF0000, so
    // table[63] and table[48] followed by "==", that is "/w==".
    if (i < data.size()) {
        const bool two = i + 1 < data.size();
        const quint32 v = (quint32(in[i]) << 16) | (two ? quint32(in[i + 1]) << 8 : 0);
        put(table[v >> 18]);
        put(table[(v >> 12) & 63]);
        put(two ? table[(v >> 6) & 63] : '=');
        put('=');
    }
    // CR LF ends a partly filled last line. Empty input writes nothing at all, not even a line
    // break.
    if (column != 0) {
        *o++ = '\r';
        *o++ = '\n';
    }
    // Shrinks the array to what was written; with the size computed above this keeps the full
    // length.
    out.truncate(o - out.constData());
    return out;
}

// ---------------------------------------------------------------------------------------
// Header fields.

enum class WordEncoding { Q, B };

// RFC 2047 words (each at most 75 characters) for text; characters are never split
// across words.
QList<QByteArray> encodedWords(const QString &text, Charset cs, WordEncoding enc, const QByteArray &label)
{
    // Each word is prefix + payload + "?=" and must stay within 75 characters, so room is what
    // remains for the payload. For the label "UTF-8" the prefix "=?UTF-8?Q?" has 10 characters,
    // which leaves room for 63.
    const QByteArray prefix = "=?" + label + (enc == WordEncoding::Q ? "?Q?" : "?B?");
    const qsizetype room = 75 - prefix.size() - 2;
    QList<QByteArray> words;
    QByteArray chunk; // encoded (Q) or raw (B) bytes of the word being built
    // A word is written only when the chunk holds something, so an empty text gives an empty list.
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        words.append(prefix + (enc == WordEncoding::Q ? chunk : chunk.toBase64()) + "?=");
        chunk.clear();
    };
    // The bytes of one character are always added to the chunk together, after any flush, so no
    // multi-byte character is cut between two words.
    for (uint c : text.toUcs4()) {
        QByteArray bytes = encodeChar(char32_t(c), cs);
        if (bytes.isEmpty())
            bytes = "?";
        QByteArray piece;
        // In Q form only letters, digits and !*+-/ stay literal, a blank becomes '_', and every
        // other byte becomes =XX. That is three characters per byte of an umlaut in either
        // charset.
        if (enc == WordEncoding::Q) {
            for (char b : bytes) {
                const uchar u = uchar(b);
                if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '!' || u == '*'
                    || u == '+' || u == '-' || u == '/')
                    piece.append(b);
                else if (u == ' ')
                    piece.append('_');
                else
                    piece.append('=').append(kHex[u >> 4]).append(kHex[u & 15]);
            }
            if (chunk.size() + piece.size() > room)
                flush();
            chunk.append(piece);
        } else {
            // In B form the chunk holds raw bytes, and the check uses their padded base64 length.
            // With room 63, 45 bytes encode to 60 characters, but 46 would need (46+2)/3*4 = 64,
            // so the word is flushed first.
            if ((chunk.size() + bytes.size() + 2) / 3 * 4 > room)
                flush();
            chunk.append(bytes);
        }
    }
    flush();
    return words;
}

// How one message writes non-ASCII header text.
struct HeaderStyle
{
    // EncodedQ writes Latin-1 Q words when a run fits Latin-1, else UTF-8 B words. EncodedB always
    // writes UTF-8 B words and EncodedUtf8Q UTF-8 Q words. Raw8Bit writes the UTF-8 bytes into the
    // header unencoded.
    enum Kind { EncodedQ, EncodedB, EncodedUtf8Q, Raw8Bit } kind = EncodedQ;
    bool partial = false; // only the runs of words that need it are encoded
    // Labels are drawn once per message, so every encoded word in one message spells its charset
    // the same way.
    QByteArray latin1Label;
    QByteArray utf8Label;
};

// Tokens (separated by one blank, where the line may fold) for free text.
QList<QByteArray> textTokens(const QString &text, const HeaderStyle &style)
{
    QList<QByteArray> tokens;
    // Text that is ASCII, or any text in Raw8Bit style, is split at blanks into plain tokens. Runs
    // of blanks collapse, so appendField puts back a single blank.
    if (isAscii(text) || style.kind == HeaderStyle::Raw8Bit) {
        for (const QString &w : text.split(u' ', Qt::SkipEmptyParts))
            tokens.append(w.toUtf8());
        return tokens;
    }
    auto encodeRun = [&](const QString &run) {
        const QList<uint> cps = run.toUcs4();
        // Only EncodedQ tries Latin-1, and only if the whole run fits. One character outside
        // Latin-1 turns the whole run into UTF-8 B words.
        if (style.kind == HeaderStyle::EncodedQ && encodable(cps, Charset::Latin1))
            return encodedWords(run, Charset::Latin1, WordEncoding::Q, style.latin1Label);
        if (style.kind == HeaderStyle::EncodedB || style.kind == HeaderStyle::EncodedQ)
            return encodedWords(run, Charset::Utf8, WordEncoding::B, style.utf8Label);
        return encodedWords(run, Charset::Utf8, WordEncoding::Q, style.utf8Label);
    };
    // Without partial the whole text, ASCII words included, becomes encoded words, so the blanks
    // travel inside the encoding.
    if (!style.partial)
        return encodeRun(text);
    // Consecutive words that need encoding share one run, so the blanks between them
    // survive decoding (blanks between adjacent encoded words are dropped).
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    QString run;
    for (const QString &w : words) {
        if (isAscii(w)) {
            if (!run.isEmpty()) {
                tokens.append(encodeRun(run));
                run.clear();
            }
            tokens.append(w.toUtf8());
        } else {
            run = run.isEmpty() ? w : run + u' ' + w;
        }
    }
    if (!run.isEmpty())
        tokens.append(encodeRun(run));
    return tokens;
}

// A field folded before a token whenever the line would pass 76 characters.
void appendField(QByteArray &out, QByteArrayView name, const QList<QByteArray> &tokens)
{
    // Name and colon always share the first line with the first token. Later tokens are preceded
    // by a blank, or by CR LF and a blank when the line would pass 76 characters. A single token
    // longer than that is still written whole.
    const qsizetype start = out.size();
    out.append(name).append(':');
    qsizetype lineStart = start;
    bool first = true;
    for (const QByteArray &token : tokens) {
        if (!first && out.size() - lineStart + 1 + token.size() > 76) {
            out.append("\r\n ");
            // lineStart points at the folding blank, so the blank counts toward the new line's
            // length just as "Name:" counts on the first line.
            lineStart = out.size() - 1;
            out.append(token);
        } else {
            out.append(' ').append(token);
        }
        first = false;
    }
    out.append("\r\n");
}

// The value is written as given, without folding. Values that need several lines, such as
// DKIM-Signature, carry their own CR LF plus tab continuations.
void appendField(QByteArray &out, QByteArrayView name, QByteArrayView value)
{
    out.append(name).append(": ").append(value).append("\r\n");
}

// ---------------------------------------------------------------------------------------
// People and addresses.

struct Person
{
    // Display text in UTF-8 form, written through textTokens.
    QString first;
    QString last;
    bool female = false;
    // ASCII-only address built by makePerson from asciiFold, or set directly for the owner and
    // list senders.
    QByteArray address;
    QString display() const { return first + u' ' + last; }
};

// German umlauts and ß become two letters, a few other letters become their base letter, and any
// other non-ASCII character is dropped. "Jürgen" becomes "Juergen", "Weiß" becomes "Weiss" and
// "Łukasz" becomes "Lukasz"; ASCII punctuation such as the hyphen in "Hans-Peter" stays.
QByteArray asciiFold(const QString &text)
{
    QByteArray out;
    for (uint c : text.toUcs4()) {
        switch (c) {
        case 0xE4: out.append("ae"); break;
        case 0xF6: out.append("oe"); break;
        case 0xFC: out.append("ue"); break;
        case 0xC4: out.append("Ae"); break;
        case 0xD6: out.append("Oe"); break;
        case 0xDC: out.append("Ue"); break;
        case 0xDF: out.append("ss"); break;
        case 0xE7: out.append('c'); break;
        case 0xEB: out.append('e'); break;
        case 0x131: out.append('i'); break;
        case 0x141: out.append('L'); break;
        case 0x142: out.append('l'); break;
        default:
            if (c < 0x80)
                out.append(char(c));
        }
    }
    return out;
}

// Draws in this order: first name, last name, layout, then a number only for layout 2, then the
// domain. The number of draws therefore depends on the layout chosen.
Person makePerson(Rng &rng)
{
    const Name &n = rng.pick(kFirstNames);
    Person p;
    p.first = QString::fromUtf8(n.first);
    p.female = n.female;
    p.last = QString::fromUtf8(rng.pick(kLastNames));
    const QByteArray first = asciiFold(p.first).toLower();
    const QByteArray last = asciiFold(p.last).toLower();
    switch (rng.below(4)) {
    // For "Sören Weiß" the four layouts give the local parts "soeren.weiss", "sweiss",
    // "soeren_weiss" followed by a number from 1 to 99, and "weiss.soeren".
    case 0: p.address = first + '.' + last; break;
    case 1: p.address = first.left(1) + last; break;
    case 2: p.address = first + '_' + last + QByteArray::number(rng.between(1, 99)); break;
    default: p.address = last + '.' + first; break;
    }
    p.address += '@';
    p.address += rng.pick(kDomains);
    return p;
}

// Backslash-escapes quote and backslash; a"b becomes "a\"b" with the outer quotes added.
QByteArray quoted(const QByteArray &text)
{
    QByteArray out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.append('\\');
        out.append(c);
    }
    return out.append('"');
}

// One mailbox as tokens; the last token carries trailing (a comma in lists).
QList<QByteArray> mailboxTokens(const Person &p, const HeaderStyle &style, Rng &rng, const QByteArray &trailing = {})
{
    // One draw from ten: 1 in 10 gives a bare address, 2 in 10 "Last, First", and 7 in 10 "First
    // Last". The trailing text is attached to the last token, so a fold can never separate a comma
    // from the address before it.
    QList<QByteArray> tokens;
    const QByteArray angle = '<' + p.address + '>';
    switch (rng.below(10)) {
    case 0: // bare address
        tokens.append(p.address + trailing);
        return tokens;
    case 1:
    case 2: { // "Last, First": quoted, or one encoded run when it needs encoding
        const QString name = p.last + QStringLiteral(", ") + p.first;
        // The comma inside the name requires quoting in the plain case. When the name needs
        // encoding, partial is turned off so the comma ends up inside an encoded word and never
        // appears bare.
        if (isAscii(name) || style.kind == HeaderStyle::Raw8Bit) {
            tokens.append(quoted(name.toUtf8()));
        } else {
            HeaderStyle whole = style;
            whole.partial = false;
            tokens.append(textTokens(name, whole));
        }
        break;
    }
    default: { // First Last
        const QString name = p.display();
        // percent(50) is drawn only when the name is ASCII and contains a hyphen, so this case
        // changes how many draws the mailbox takes.
        if (isAscii(name) && name.contains(u'-') && rng.percent(50))
            tokens.append(quoted(name.toUtf8()));
        else
            tokens.append(textTokens(name, style));
        break;
    }
    }
    tokens.append(angle + trailing);
    return tokens;
}

QList<QByteArray> addressListTokens(const QList<Person> &people, const HeaderStyle &style, Rng &rng)
{
    QList<QByteArray> tokens;
    // Each mailbox but the last gets a trailing comma; an empty list gives no tokens, and
    // appendField then writes only the name and colon.
    for (qsizetype i = 0; i < people.size(); ++i)
        tokens.append(mailboxTokens(people[i], style, rng, i + 1 < people.size() ? QByteArray(",") : QByteArray()));
    return tokens;
}

// ---------------------------------------------------------------------------------------
// Dates, computed by hand so no time zone data or locale takes part.

qint64 daysFromCivil(int y, int m, int d)
{
    // The year is moved back for January and February so that the counted year starts in March and
    // a leap day falls at its end. The day number is then measured from the Unix epoch. For
    // example, month 1 gives doy = (153*10+2)/5 + d - 1, which is 306 for the first day.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil
{
    // Fields are in calendar order; month is 1–12 and day 1–31.
    int year, month, day, hour, minute, second, weekday; // weekday 0 = Sunday
};

Civil civilFromSecs(qint64 secs)
{
    qint64 days = secs / 86400;
    qint64 rest = secs % 86400;
    // C++ division rounds toward zero, so negative seconds are moved to the previous day. For
    // example, -1 gives days -1 and rest 86399, which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    Civil c{};
    // Adding 11 keeps the value nonnegative after % on negative days. For example, days -1 gives
    // (-1 + 11) % 7 = 3, Wednesday.
    c.weekday = int(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    c.day = int(doy - (153 * mp + 2) / 5 + 1);
    c.month = int(mp < 10 ? mp + 3 : mp - 9);
    // Counted years start in March, so January and February belong to the following calendar year.
    c.year = int(yoe + era * 400 + (c.month <= 2));
    c.hour = int(rest / 3600);
    c.minute = int(rest / 60 % 60);
    c.second = int(rest % 60);
    return c;
}

constexpr std::array<const char *, 7> kDays = {{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}};
constexpr std::array<const char *, 12> kMonths = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}};

// Pads to at least two digits; 7 becomes "07" and 123 stays "123".
QByteArray twoDigits(int v)
{
    return QByteArray::number(v).rightJustified(2, '0');
}

struct DateStyle
{
    // The three flags pick a layout that real mailers use: weekday prefix, zero-padded day, and a
    // zone name in parentheses.
    bool weekday = true;
    bool zeroDay = false;
    bool zoneComment = false;
};

// German senders follow summer time roughly (April to October); others keep theirs.
int germanOffsetMinutes(qint64 utcSecs)
{
    // Only the month of the UTC time decides: months 4–10 give +120, all others +60.
    const int month = civilFromSecs(utcSecs).month;
    return month >= 4 && month <= 10 ? 120 : 60;
}

QByteArray rfc822Date(qint64 utcSecs, int offsetMinutes, const DateStyle &style)
{
    // Calendar fields come from local time, that is UTC shifted by the offset, while the zone
    // printed below describes that shift.
    const Civil c = civilFromSecs(utcSecs + qint64(offsetMinutes) * 60);
    QByteArray out;
    if (style.weekday)
        out += QByteArray(kDays[c.weekday]) + ", ";
    out += style.zeroDay ? twoDigits(c.day) : QByteArray::number(c.day);
    out += ' ';
    out += kMonths[c.month - 1];
    out += ' ' + QByteArray::number(c.year) + ' ' + twoDigits(c.hour) + ':' + twoDigits(c.minute) + ':'
        + twoDigits(c.second) + ' ';
    const int a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    // The sign and the hhmm digits come from the magnitude; -300 gives "-0500" and 330 gives
    // "+0530".
    out += (offsetMinutes < 0 ? '-' : '+') + twoDigits(a / 60) + twoDigits(a % 60);
    // A zone name is added only for the offsets 60, 120 and 0; other offsets get no comment even
    // when the style asks for one.
    if (style.zoneComment) {
        if (offsetMinutes == 60)
            out += " (CET)";
        else if (offsetMinutes == 120)
            out += " (CEST)";
        else if (offsetMinutes == 0)
            out += " (UTC)";
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Identifiers.

QByteArray randomChars(Rng &rng, int n, const char *alphabet)
{
    // alphabet must not be empty; each character takes one draw.
    const auto size = quint32(std::strlen(alphabet));
    QByteArray out(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        out[i] = alphabet[rng.below(size)];
    return out;
}

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

QByteArray domainOf(const QByteArray &address)
{
    // Without '@', indexOf gives -1 and mid(0) returns the whole string.
    return address.mid(address.indexOf('@') + 1);
}

// Note for all builders below: the operands of one expression are evaluated in an
// unspecified order, so every draw from rng is a statement of its own; otherwise two
// compilers could write different bytes for the same seed.
QByteArray messageId(Rng &rng, const QByteArray &domain, qint64 secs)
{
    QByteArray id = "<";
    // Four layouts. Case 2 returns a complete id of its own and ignores domain. The default layout
    // ends in "@mail." so that the domain is joined without another '@'.
    switch (rng.below(4)) {
    case 0:
        id += randomChars(rng, 16, kLowerHex);
        id += '.';
        id += randomChars(rng, 8, kLowerHex);
        break;
    case 1:
        // The three-character group is written after "-4", so the groups read 8-4-4-4-12 in hex.
        for (const int n : {8, 4, 3, 4, 12}) {
            if (id.size() > 1)
                id += n == 3 ? "-4" : "-";
            id += randomChars(rng, n, kLowerHex);
        }
        break;
    case 2: {
        QByteArray box = "AM";
        box += QByteArray::number(rng.between(0, 9));
        box += "PR0";
        box += QByteArray::number(rng.between(1, 9));
        box += "MB";
        box += QByteArray::number(rng.between(1000, 9999));
        id += box;
        id += randomChars(rng, 16, kUpperHex);
        id += '@' + box + ".eurprd0";
        id += QByteArray::number(rng.between(1, 9));
        return id + ".prod.example.com>";
    }
    default: {
        const Civil c = civilFromSecs(secs);
        id += QByteArray::number(c.year) + twoDigits(c.month) + twoDigits(c.day) + twoDigits(c.hour)
            + twoDigits(c.minute) + twoDigits(c.second) + '.';
        id += QByteArray::number(rng.between(10000, 99999));
        id += '.';
        id += randomChars(rng, 6, kLowerHex);
        id += "@mail";
        id += '.';
        break;
    }
    }
    // For example, the default case gives "<timestamp.number.hex@mail." plus the domain and '>'.
    // Cases 0 and 1 get "@" plus the domain.
    return id + (id.endsWith('.') ? QByteArray() : QByteArray("@")) + domain + '>';
}

// One draw picks one of four layouts. The characters come from letters, digits and hex, so no
// boundary holds a quote mark; multipart still quotes it.
QByteArray boundary(Rng &rng)
{
    switch (rng.below(4)) {
    case 0: return "------------" + randomChars(rng, 24, kAlnum);
    case 1: {
        QByteArray b = "----=_NextPart_000_";
        b += randomChars(rng, 4, kUpperHex);
        b += '_';
        b += randomChars(rng, 8, kUpperHex);
        b += '.';
        b += randomChars(rng, 8, kUpperHex);
        return b;
    }
    case 2: return "=_" + randomChars(rng, 32, kLowerHex);
    default: return "b1_" + randomChars(rng, 32, kLowerHex);
    }
}

QByteArray ipv4(Rng &rng)
{
    static constexpr std::array<const char *, 3> nets = {{"192.0.2.", "198.51.100.", "203.0.113."}};
    // One of three fixed /24 prefixes with a host number from 1 to 254.
    QByteArray ip = rng.pick(nets);
    return ip + QByteArray::number(rng.between(1, 254));
}

// ---------------------------------------------------------------------------------------
// Body text.

enum class Kind { Personal, Reply, Forward, List };

// Greedy wrapping at blanks. A word longer than width stays alone on its line, and an empty or
// blank paragraph gives no lines. With width 72, a 70-character line plus a 2-character word needs
// 73, so the word starts a new line.
QStringList wrap(const QString &paragraph, int width = 72)
{
    QStringList lines;
    QString line;
    for (const QString &word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines.append(line);
            line.clear();
        }
        line = line.isEmpty() ? word : line + u' ' + word;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

QString paragraph(Rng &rng, int minSentences, int maxSentences)
{
    QString text;
    // between(1, 6) gives one to six sentences, joined by single blanks.
    const int n = rng.between(minSentences, maxSentences);
    for (int i = 0; i < n; ++i) {
        if (i)
            text += u' ';
        text += QString::fromUtf8(rng.pick(kSentences));
    }
    return text;
}

// The pieces of a body, written out as plain text or HTML. Paragraphs that start with
// "From " or ">From " turn up now and then, as they do in real mail (mbox quoting).
struct BodyText
{
    QStringList paragraphs;  // plain paragraphs (wrapped later)
    QStringList quotedLines; // already wrapped lines of a quoted earlier message
    QString attribution;
    // Closing phrase and sender name, separated by '\n'; each renderer splits it into its own line
    // format.
    QString closing;
    // Signature lines without the "-- " delimiter, which plainText and htmlText add; empty when
    // the message has no signature.
    QStringList signature;
};

// `to` is the addressee of the greeting, and the attribution also names that person as author of
// the quoted text. A List greeting takes no draw, so list messages take fewer draws here than the
// other kinds.
BodyText makeBody(Rng &rng, Kind kind, const Person &from, const Person &to, qint64 secs)
{
    BodyText body;
    QString greeting;
    if (kind == Kind::List) {
        greeting = QStringLiteral("Liebe Mitglieder,");
    } else if (rng.percent(45)) {
        greeting = (to.female ? QStringLiteral("Sehr geehrte Frau ") : QStringLiteral("Sehr geehrter Herr ")) + to.last + u',';
    } else {
        static constexpr std::array<const char *, 4> hellos = {{"Hallo ", "Liebe ", "Moin ", "Hi "}};
        QString hello = QString::fromUtf8(rng.pick(hellos));
        // The picked "Liebe " is made masculine for a male addressee; the other greetings do not
        // change.
        if (hello == QStringLiteral("Liebe ") && !to.female)
            hello = QStringLiteral("Lieber ");
        greeting = hello + to.first + u',';
    }
    body.paragraphs.append(greeting);
    // List messages get 5–12 paragraphs, all other kinds 1–5, plus the greeting already added.
    const int paragraphs = kind == Kind::List ? rng.between(5, 12) : rng.between(1, 5);
    for (int i = 0; i < paragraphs; ++i)
        body.paragraphs.append(paragraph(rng, 1, 6));
    // These paragraphs start a line with "From " or ">From ". In a 7bit, 8bit or quoted-printable
    // body that line stays readable as written, which is what mboxEntry has to quote.
    if (rng.percent(3))
        body.paragraphs.append(QStringLiteral("From the minutes of the last meeting: the budget was approved."));
    if (rng.percent(2))
        body.paragraphs.append(QStringLiteral(">From an earlier mail, quoted by hand."));

    static constexpr std::array<const char *, 5> closings = {
        {"Mit freundlichen Grüßen", "Viele Grüße", "Beste Grüße", "Schöne Grüße aus Köln", "LG"}};
    body.closing = QString::fromUtf8(rng.pick(closings)) + u'\n' + from.display();
    if (rng.percent(40)) {
        body.signature.append(from.display());
        body.signature.append(QString::fromUtf8(rng.pick(kCompanies)));
        QString address = QString::fromUtf8(rng.pick(kStreets)) + QStringLiteral(", ");
        address += QString::fromUtf8(rng.pick(kCities));
        body.signature.append(address);
        QString phone = QStringLiteral("Tel. +49 ") + QString::number(rng.between(30, 999)) + u' ';
        phone += QString::number(rng.between(100000, 9999999));
        body.signature.append(phone);
    }
    if (kind == Kind::Reply && rng.percent(70)) {
        // The quoted mail dates from 10 minutes to 3 days before secs. Its time is printed from
        // UTC, without the sender's offset.
        const Civil c = civilFromSecs(secs - rng.between(600, 3 * 86400));
        body.attribution = QStringLiteral("Am %1.%2.%3 um %4:%5 schrieb %6:")
                               .arg(c.day, 2, 10, QChar(u'0'))
                               .arg(c.month, 2, 10, QChar(u'0'))
                               .arg(c.year)
                               .arg(c.hour, 2, 10, QChar(u'0'))
                               .arg(c.minute, 2, 10, QChar(u'0'))
                               .arg(to.display());
        const int quotedParagraphs = rng.between(1, 4);
        for (int i = 0; i < quotedParagraphs; ++i) {
            if (i)
                body.quotedLines.append(QStringLiteral(">"));
            for (const QString &line : wrap(paragraph(rng, 1, 5), 70))
                body.quotedLines.append(QStringLiteral("> ") + line);
        }
    }
    // The forwarded block is added to the paragraphs, so both renderers put it before the closing
    // and signature.
    if (kind == Kind::Forward) {
        body.paragraphs.append(QStringLiteral("-------- Weitergeleitete Nachricht --------"));
        body.paragraphs.append(QStringLiteral("Betreff: ") + QString::fromUtf8(rng.pick(kSubjects)));
        body.paragraphs.append(paragraph(rng, 2, 6));
    }
    return body;
}

// Order: paragraphs separated by blank lines, a blank line, the closing lines, an optional "-- "
// signature block, and an optional attribution with its quoted lines. Lines end in CR LF,
// including the last, which the encoders and multipart rely on.
QString plainText(const BodyText &b)
{
    QStringList lines;
    for (qsizetype i = 0; i < b.paragraphs.size(); ++i) {
        if (i)
            lines.append(QString());
        // Only plain paragraphs are wrapped here; quotedLines were wrapped to 70 when they were
        // made and are joined as they are.
        lines.append(wrap(b.paragraphs[i]));
    }
    lines.append(QString());
    lines.append(b.closing.split(u'\n'));
    if (!b.signature.isEmpty()) {
        lines.append(QString());
        lines.append(QStringLiteral("-- "));
        lines.append(b.signature);
    }
    if (!b.attribution.isEmpty()) {
        lines.append(QString());
        lines.append(b.attribution);
        lines.append(b.quotedLines);
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString htmlEscape(const QString &text, bool entities)
{
    QString out;
    out.reserve(text.size() + 16);
    for (uint c : text.toUcs4()) {
        switch (c) {
        // The four markup characters are always escaped, whatever entities says.
        case '<': out += QStringLiteral("&lt;"); continue;
        case '>': out += QStringLiteral("&gt;"); continue;
        case '&': out += QStringLiteral("&amp;"); continue;
        case '"': out += QStringLiteral("&quot;"); continue;
        default: break;
        }
        // With entities, ä, ö, ü and ß get named entities and every other non-ASCII code point
        // gets a decimal reference; é, for example, becomes "&#233;".
        if (entities && c >= 0x80) {
            switch (c) {
            case 0xE4: out += QStringLiteral("&auml;"); continue;
            case 0xF6: out += QStringLiteral("&ouml;"); continue;
            case 0xFC: out += QStringLiteral("&uuml;"); continue;
            case 0xDF: out += QStringLiteral("&szlig;"); continue;
            default: out += QStringLiteral("&#%1;").arg(c); continue;
            }
        }
        // Rebuilds one code point from UCS-4, so a character outside the BMP comes back as its
        // surrogate pair.
        out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
    }
    return out;
}

// The meta tag's character set is left as @CHARSET@ for textPart to fill in.
QString htmlText(const BodyText &b, bool newsletter, bool entities)
{
    // The @CHARSET@ placeholder stays until textPart knows which charset and label it picked.
    QString html = QStringLiteral("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" "
                                  "content=\"text/html; charset=@CHARSET@\">\r\n</head>\r\n");
    const QString cell = QStringLiteral("<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" "
                                        "cellspacing=\"0\" border=\"0\"><tr><td style=\"padding:12px 24px;"
                                        "font-family:Helvetica,Arial,sans-serif;font-size:15px;line-height:22px;"
                                        "color:#333333\">");
    html += newsletter ? QStringLiteral("<body style=\"margin:0;padding:0;background-color:#f4f4f4\">\r\n")
                       : QStringLiteral("<body style=\"font-family: Arial, sans-serif; font-size: 11pt\">\r\n");
    // For newsletters each paragraph is one table cell; otherwise each is a <p> element.
    for (const QString &p : b.paragraphs) {
        if (newsletter)
            html += cell + htmlEscape(p, entities) + QStringLiteral("</td></tr></table>\r\n");
        else
            html += QStringLiteral("<p>") + htmlEscape(p, entities) + QStringLiteral("</p>\r\n");
    }
    html += QStringLiteral("<p>") + htmlEscape(b.closing, entities).replace(u'\n', QStringLiteral("<br>"))
        + QStringLiteral("</p>\r\n");
    if (!b.signature.isEmpty())
        html += QStringLiteral("<div class=\"signature\">-- <br>") + htmlEscape(b.signature.join(u'\n'), entities).replace(u'\n', QStringLiteral("<br>"))
            + QStringLiteral("</div>\r\n");
    if (!b.attribution.isEmpty()) {
        html += QStringLiteral("<div>") + htmlEscape(b.attribution, entities) + QStringLiteral("</div>\r\n<blockquote "
                                                                                             "type=\"cite\">");
        for (const QString &line : b.quotedLines)
            html += htmlEscape(line.mid(2), entities) + QStringLiteral("<br>");
        html += QStringLiteral("</blockquote>\r\n");
    }
    html += QStringLiteral("</body>\r\n</html>\r\n");
    return html;
}

// ---------------------------------------------------------------------------------------
// Parts.

struct Part
{
    QByteArray headers; // complete header lines, CR LF each
    QByteArray body;    // encoded body, ending in CR LF
};

// Draws in a fixed order: charset, label case, label quoting, format=flowed (only when
// flowedAllowed), then transfer encoding. The returned body always ends in CR LF.
Part textPart(Rng &rng, const QString &text, const char *subtype, bool flowedAllowed)
{
    QString prepared = text;
    Charset cs;
    const int r = int(rng.below(100));
    // 40 of 100 values pick ISO-8859-1, 10 Windows-1252 and 50 UTF-8; the 8-bit choices may still
    // become UTF-8 below.
    if (r < 40)
        cs = Charset::Latin1;
    else if (r < 50)
        cs = Charset::Windows1252;
    else
        cs = Charset::Utf8;
    if (cs == Charset::Latin1)
        prepared = latin1Substitutes(prepared);
    // A single character the charset lacks, such as the emoji in a subject-derived line, switches
    // the whole part to UTF-8. Windows-1252 can keep the en dash that Latin-1 would have replaced
    // with '-'.
    if (!encodable(prepared.toUcs4(), cs))
        cs = Charset::Utf8;
    QByteArray label = charsetLabel(cs, rng);
    // The meta tag gets the same label spelling as the Content-Type header.
    if (QByteArrayView(subtype) == "html")
        prepared.replace(QStringLiteral("@CHARSET@"), QString::fromLatin1(label));
    const QByteArray bytes = encodeText(prepared, cs);
    // Tested after the substitutions, so text whose only non-ASCII character was the euro sign now
    // counts as 7bit.
    const bool ascii = isAscii(prepared);

    Part part;
    part.headers = "Content-Type: text/" + QByteArray(subtype) + "; charset=" + (rng.percent(50) ? quoted(label) : label);
    if (flowedAllowed && rng.percent(15))
        part.headers += "; format=flowed";
    part.headers += "\r\n";
    const int enc = int(rng.below(100));
    QByteArray cte;
    // 60% quoted-printable, 28% raw 7bit or 8bit for plain text only, and base64 for the rest.
    // HTML therefore is 60% quoted-printable and 40% base64.
    if (enc < 60) {
        cte = "quoted-printable";
        part.body = quotedPrintable(bytes);
    } else if (enc < 88 && QByteArrayView(subtype) != "html") {
        cte = ascii ? "7bit" : "8bit";
        part.body = bytes;
    } else {
        cte = "base64";
        part.body = base64Lines(bytes);
    }
    part.headers += "Content-Transfer-Encoding: " + cte + "\r\n";
    // Rendered text already ends in CR LF, and base64Lines ends non-empty output with one, so this
    // line is reached only by output that does not, such as an empty base64 body.
    if (!part.body.endsWith("\r\n"))
        part.body += "\r\n";
    return part;
}

struct AttachmentType
{
    // Media type written into Content-Type.
    const char *mimeType;
    // Three file names. Those with %1 get a number, and some hold non-ASCII characters, which
    // choose the encoded parameter forms in attachmentPart.
    std::array<const char *, 3> names;
    // Leading bytes copied over the start of the random payload.
    QByteArrayView magic;
};

const std::array<AttachmentType, 6> &attachmentTypes()
{
    // Built once on first call; QByteArrayView members refer to string literals, which live for
    // the whole program.
    static const std::array<AttachmentType, 6> types = {{
        {"application/pdf", {{"Rechnung_%1.pdf", "Bericht Ä.pdf", "Angebot Überarbeitung.pdf"}}, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"},
        {"image/jpeg", {{"IMG_%1.jpg", "Foto Sommerfest.jpg", "Straßenfest.jpg"}}, QByteArrayView("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         {{"Übersicht Quartalszahlen.xlsx", "Kostenaufstellung_%1.xlsx", "Mitgliederliste.xlsx"}},
         "PK\x03\x04"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
         {{"Lebenslauf Jörg Köhler.docx", "Vertrag_Entwurf_%1.docx", "Protokoll.docx"}},
         "PK\x03\x04"},
        {"application/zip", {{"Fotos.zip", "Unterlagen Steuererklärung.zip", "Grundrisse_%1.zip"}}, "PK\x03\x04"},
        {"image/png", {{"Grundriss Küche.png", "Screenshot_%1.png", "Lageplan.png"}}, "\x89PNG\r\n\x1a\n"},
    }};
    return types;
}

// Letters, digits, '.', '-' and '_' stay literal; every other byte becomes %XX with upper-case
// hex. For example, "Ä" as UTF-8 (C3 84) becomes "%C3%84" and a blank becomes "%20".
QByteArray percentEncoded(const QByteArray &utf8)
{
    QByteArray out;
    for (char c : utf8) {
        const uchar u = uchar(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '-'
            || u == '_')
            out.append(c);
        else
            out.append('%').append(kHex[u >> 4]).append(kHex[u & 15]);
    }
    return out;
}

// Draws in order: type, name, the number for %1 if present, size, payload bytes, the name style
// for non-ASCII names, and the optional size and date parameters.
Part attachmentPart(Rng &rng, const CorpusOptions &o, qint64 secs)
{
    const AttachmentType &type = rng.pick(attachmentTypes());
    QString name = QString::fromUtf8(rng.pick(type.names));
    if (name.contains(QStringLiteral("%1")))
        name = name.arg(rng.between(1000, 99999));

    // max() keeps the range valid when the maximum is below the minimum; minimum 1000 and maximum
    // 500 always give 1000 bytes.
    const int size = rng.between(o.minAttachmentBytes, std::max(o.minAttachmentBytes, o.maxAttachmentBytes));
    QByteArray data(size, Qt::Uninitialized);
    rng.fill(data.data(), size);
    // Only as much of the prefix as fits is copied, so a payload shorter than the prefix is
    // overwritten completely.
    std::memcpy(data.data(), type.magic.data(), std::min<qsizetype>(type.magic.size(), size));

    QByteArray nameParam, filenameParam;
    if (isAscii(name)) {
        nameParam = "name=" + quoted(name.toUtf8());
        filenameParam = "filename=" + quoted(name.toUtf8());
    } else {
        switch (rng.below(3)) {
        case 0: { // RFC 2231 for the file name, an RFC 2047 word for the old name parameter
            // The old name parameter gets one or more UTF-8 B words joined by blanks, and filename
            // uses the charset''percent-encoded form.
            nameParam = "name=\"" + encodedWords(name, Charset::Utf8, WordEncoding::B, "UTF-8").join(' ') + '"';
            filenameParam = "filename*=UTF-8''" + percentEncoded(name.toUtf8());
            break;
        }
        case 1: { // RFC 2047 words in quotes, as many mailers write them
            // Latin-1 Q words; a character outside Latin-1 would turn into '?'.
            const QByteArray words = encodedWords(name, Charset::Latin1, WordEncoding::Q, "iso-8859-1").join(' ');
            nameParam = "name=\"" + words + '"';
            filenameParam = "filename=\"" + words + '"';
            break;
        }
        default: // raw UTF-8 in quotes
            nameParam = "name=" + quoted(name.toUtf8());
            filenameParam = "filename=" + quoted(name.toUtf8());
            break;
        }
    }
    Part part;
    part.headers = "Content-Type: " + QByteArray(type.mimeType) + ";\r\n " + nameParam + "\r\n";
    part.headers += "Content-Transfer-Encoding: base64\r\n";
    part.headers += "Content-Disposition: attachment;\r\n " + filenameParam;
    // 30% of attachments also carry size and a creation date 1 hour to 90 days before sending,
    // always written with +0100 and the default date style.
    if (rng.percent(30)) {
        part.headers += ";\r\n size=" + QByteArray::number(size) + ";\r\n creation-date=\""
            + rfc822Date(secs - rng.between(3600, 90 * 86400), 60, DateStyle{}) + '"';
    }
    part.headers += "\r\n";
    part.body = base64Lines(data);
    return part;
}

// A multipart body with the given subtype; returns the content type line and body.
Part multipart(Rng &rng, const char *subtype, const QList<Part> &parts, bool preamble)
{
    // Drawn before any part is written; it is the only draw here.
    const QByteArray b = boundary(rng);
    Part out;
    out.headers = "Content-Type: multipart/" + QByteArray(subtype) + ";\r\n boundary=\"" + b + "\"\r\n";
    if (preamble)
        out.body += "This is a multi-part message in MIME format.\r\n";
    // Each part is a delimiter line, its headers, a blank line and its body. Every body ends in CR
    // LF, so the next delimiter starts on its own line. A nested multipart's headers are its own
    // Content-Type line.
    for (const Part &p : parts) {
        out.body += "--" + b + "\r\n";
        out.body += p.headers;
        out.body += "\r\n";
        out.body += p.body;
    }
    out.body += "--" + b + "--\r\n";
    return out;
}

// ---------------------------------------------------------------------------------------
// The message.

class MessageWriter
{
public:
    // The seed equals the one messageShape uses, so both see the same first draw.
    MessageWriter(const CorpusOptions &options, int index)
        : m_options(options), m_rng(messageSeed(options.seed, index))
    {
    }

    QByteArray write();

private:
    void receivedChain(QByteArray &out, const QByteArray &owner, const Person &from, qint64 sent);

    // Held by reference; options must outlive the writer, which generateMessage ensures by
    // building it as a temporary.
    const CorpusOptions &m_options;
    Rng m_rng;
};

// Builds 2–5 hops, each 0–40 seconds after the previous one. The first is submission from a
// private address to the sender's smtp host; later hops go through mxN of the owner's domain and
// end at its imap host. Fields are collected and then prepended, so the header lists the newest
// hop first.
void MessageWriter::receivedChain(QByteArray &out, const QByteArray &owner, const Person &from, qint64 sent)
{
    const QByteArray senderHost = "smtp." + domainOf(from.address);
    const QByteArray ownerDomain = domainOf(owner);
    const int hops = m_rng.between(2, 5);
    QList<QByteArray> fields;
    qint64 t = sent;
    QByteArray previousHost = senderHost;
    for (int hop = 0; hop < hops; ++hop) {
        t += m_rng.between(0, 40);
        QByteArray f = "Received: ";
        if (hop == 0) {
            f += "from [192.168.178." + QByteArray::number(m_rng.between(2, 250)) + "] (dslb-";
            f += QByteArray::number(m_rng.between(10, 250)) + '-';
            f += QByteArray::number(m_rng.between(10, 250)) + ".pools.example.net [";
            f += ipv4(m_rng) + "])\r\n\tby " + senderHost;
            if (m_rng.percent(50))
                f += " (Authenticated sender: " + from.address + ')';
            f += " with ESMTPSA id " + randomChars(m_rng, 13, kAlnum);
        } else {
            // With hops 3: hop 0 is received by "smtp." + sender domain, hop 1 by "mx1." + owner
            // domain, and hop 2 by "imap." + owner domain. Each hop names the previous host as its
            // source.
            const QByteArray host = hop + 1 == hops ? "imap." + ownerDomain : "mx" + QByteArray::number(hop) + '.' + ownerDomain;
            f += "from " + previousHost + " (" + previousHost + " [";
            f += ipv4(m_rng) + "])\r\n\tby " + host;
            if (m_rng.percent(40))
                f += " (using TLSv1.3 with cipher TLS_AES_256_GCM_SHA384 (256/256 bits)\r\n\t key-exchange X25519 "
                     "server-signature RSA-PSS (2048 bits))";
            f += " with ESMTPS id " + randomChars(m_rng, 10, kUpperHex);
            previousHost = host;
        }
        // Each field carries the German offset of its own timestamp, and 50% of them add the zone
        // name.
        f += "\r\n\tfor <" + owner + ">; " + rfc822Date(t, germanOffsetMinutes(t), DateStyle{true, false, m_rng.percent(50)})
            + "\r\n";
        fields.prepend(f);
    }
    for (const QByteArray &f : fields)
        out += f;
}

QByteArray MessageWriter::write()
{
    Rng &rng = m_rng;
    // Must remain the first draw of the message, because messageShape replays only this draw to
    // predict the shape.
    const MessageShape shape = chooseShape(rng, m_options);

    // Who writes to whom, and when.
    static constexpr std::array<const char *, 3> owners = {
        {"max.mustermann@example.net", "erika.musterfrau@beispiel.de", "info@firma-schulz.de"}};
    const QByteArray owner = rng.pick(owners);
    Person me;
    // The owner's person fields follow the address prefix; each owner other than the one starting
    // with "erika" is shown as Max Mustermann.
    me.first = owner.startsWith("erika") ? QStringLiteral("Erika") : QStringLiteral("Max");
    me.last = owner.startsWith("erika") ? QStringLiteral("Musterfrau") : QStringLiteral("Mustermann");
    me.female = owner.startsWith("erika");
    me.address = owner;

    const int k = int(rng.below(100));
    // Out of 100 values, 0–11 give List (12%), 12–39 Reply (28%), 40–45 Forward (6%) and 46–99
    // Personal (54%).
    const Kind kind = k < 12 ? Kind::List : k < 40 ? Kind::Reply : k < 46 ? Kind::Forward : Kind::Personal;
    // makePerson draws even for list messages, whose sender fields are then overwritten, so later
    // draws do not depend on kind.
    Person from = makePerson(rng);
    QByteArray listId;
    if (kind == Kind::List) {
        static constexpr std::array<const char *, 3> lists = {{"verein-info", "nachbarschaft", "projekt-dach"}};
        listId = rng.pick(lists);
        from.first = QStringLiteral("Vereinsnachrichten");
        from.last = QStringLiteral("Heimatverein Nordheim");
        from.address = listId + "@lists.beispiel.de";
    }
    QList<Person> to{me};
    if (kind != Kind::List) {
        const int more = rng.percent(25) ? rng.between(1, 3) : 0;
        for (int i = 0; i < more; ++i)
            to.append(makePerson(rng));
        // The swap still takes a draw when only the owner is listed; with more recipients it moves
        // the owner to the end of To.
        if (rng.percent(50))
            std::swap(to.first(), to.last());
    }
    QList<Person> cc;
    if (kind != Kind::List && rng.percent(20)) {
        const int n = rng.between(1, 3);
        for (int i = 0; i < n; ++i)
            cc.append(makePerson(rng));
    }

    const qint64 from2016 = daysFromCivil(2016, 1, 1) * 86400;
    // A uniform second within 9 × 365 days after the base day; 9 × 365 × 86400 = 283,824,000 fits
    // below's quint32 bound.
    const qint64 sent = from2016 + qint64(rng.below(9u * 365u * 86400u));
    // Four of ten entries are 60, and 60 is replaced by the German offset for the month of sent;
    // the other offsets are used as they are.
    static constexpr std::array<int, 10> offsets = {{60, 60, 60, 0, -300, -240, 330, 540, -420, 60}};
    int offset = rng.pick(offsets);
    if (offset == 60)
        offset = germanOffsetMinutes(sent);

    QString subject = QString::fromUtf8(rng.pick(kSubjects));
    // Optional second subject joined with an en dash, an optional case number, then a prefix by
    // kind: AW:/Re:, WG:/Fwd:, or the list name in brackets.
    if (rng.percent(10))
        subject += QStringLiteral(" – ") + QString::fromUtf8(rng.pick(kSubjects));
    if (rng.percent(10))
        subject += QStringLiteral(" (Vorgang ") + QString::number(rng.between(10000, 999999)) + u')';
    if (kind == Kind::Reply)
        subject = (rng.percent(60) ? QStringLiteral("AW: ") : QStringLiteral("Re: ")) + subject;
    else if (kind == Kind::Forward)
        subject = (rng.percent(60) ? QStringLiteral("WG: ") : QStringLiteral("Fwd: ")) + subject;
    else if (kind == Kind::List)
        subject = u'[' + QString::fromLatin1(listId) + QStringLiteral("] ") + subject;

    HeaderStyle style;
    const int s = int(rng.below(100));
    // Out of 100 values, 40 give EncodedQ, 40 EncodedB, 15 EncodedUtf8Q and 5 Raw8Bit; partial
    // applies to 30% of messages.
    style.kind = s < 40 ? HeaderStyle::EncodedQ : s < 80 ? HeaderStyle::EncodedB : s < 95 ? HeaderStyle::EncodedUtf8Q
                                                                                          : HeaderStyle::Raw8Bit;
    style.partial = rng.percent(30);
    style.latin1Label = charsetLabel(Charset::Latin1, rng);
    style.utf8Label = charsetLabel(Charset::Utf8, rng);

    // The body, before the header, because the header names its type.
    const BodyText text = makeBody(rng, kind, from, me, sent);
    Part body;
    // Drawn for every message, even when no HTML part follows, so later draws do not depend on the
    // shape.
    const bool entities = rng.percent(40);
    // The plain part is encoded before the HTML part, each with its own charset and transfer
    // encoding. The HTML uses the newsletter layout only for list messages.
    auto alternative = [&] {
        const QString plain = plainText(text);
        Part txt = textPart(rng, plain, "plain", true);
        Part html = textPart(rng, htmlText(text, kind == Kind::List, entities), "html", false);
        return multipart(rng, "alternative", {txt, html}, false);
    };
    switch (shape) {
    case MessageShape::PlainText:
        body = textPart(rng, plainText(text), "plain", true);
        break;
    case MessageShape::Alternative:
        body = alternative();
        break;
    case MessageShape::WithAttachments: {
        QList<Part> parts;
        parts.append(rng.percent(50) ? alternative() : textPart(rng, plainText(text), "plain", true));
        // One attachment, or two in 15% of these messages. The first part is either an alternative
        // pair or plain text.
        const int attachments = rng.percent(15) ? 2 : 1;
        for (int i = 0; i < attachments; ++i)
            parts.append(attachmentPart(rng, m_options, sent));
        body = multipart(rng, "mixed", parts, rng.percent(50));
        break;
    }
    }

    QByteArray out;
    out.reserve(body.body.size() + 4096);
    appendField(out, "Return-Path", kind == Kind::List ? '<' + listId + "-bounces@lists.beispiel.de>" : '<' + from.address + '>');
    appendField(out, "Delivered-To", owner);
    receivedChain(out, owner, from, sent);
    // 40% of messages get Authentication-Results and a DKIM-Signature. The signature's 344
    // characters are drawn first and written in 70-character pieces (4 × 70 + 64) on tab-indented
    // continuation lines.
    if (rng.percent(40)) {
        appendField(out, "Authentication-Results",
                    "imap." + domainOf(owner) + ";\r\n\tdkim=pass header.d=" + domainOf(from.address)
                        + ";\r\n\tspf=pass smtp.mailfrom=" + from.address);
        const QByteArray b = randomChars(rng, 344, kBase64Alphabet);
        QByteArray dkim = "v=1; a=rsa-sha256; c=relaxed/relaxed; d=" + domainOf(from.address) + ";\r\n\ts=mail";
        dkim += QByteArray::number(rng.between(2016, 2024)) + "; t=" + QByteArray::number(sent) + "; bh=";
        dkim += randomChars(rng, 43, kBase64Alphabet);
        dkim += "=;\r\n\th=From:To:Subject:Date:Message-ID:MIME-Version:Content-Type;\r\n\tb=";
        for (qsizetype i = 0; i < b.size(); i += 70)
            dkim += (i ? "\r\n\t " : "") + b.mid(i, 70);
        appendField(out, "DKIM-Signature", dkim);
    }

    // The sender's own fields, in one of the orders mailers use.
    const QByteArray date = rfc822Date(sent, offset, DateStyle{rng.percent(90), rng.percent(20), rng.percent(15)});
    const QByteArray id = messageId(rng, domainOf(from.address), sent);
    // Date, id and From tokens are computed before the order draw below, and writeDate, writeFrom,
    // writeSubject and writeId take no draws. Only writeTo draws, and it comes third in both
    // orders, so both orders use the same sequence of values.
    QList<QByteArray> fromTokens = mailboxTokens(from, style, rng);
    auto writeFrom = [&] { appendField(out, "From", fromTokens); };
    auto writeTo = [&] {
        if (kind == Kind::List)
            appendField(out, "To", QList<QByteArray>{listId + "@lists.beispiel.de"});
        else
            appendField(out, "To", addressListTokens(to, style, rng));
        if (!cc.isEmpty())
            appendField(out, "Cc", addressListTokens(cc, style, rng));
    };
    auto writeSubject = [&] { appendField(out, "Subject", textTokens(subject, style)); };
    auto writeDate = [&] { appendField(out, "Date", date); };
    auto writeId = [&] { appendField(out, "Message-ID", id); };
    // Half the messages write Date first and half write it after Subject; Message-ID is last in
    // both orders.
    if (rng.percent(50)) {
        writeDate();
        writeFrom();
        writeTo();
        writeSubject();
        writeId();
    } else {
        writeFrom();
        writeTo();
        writeSubject();
        writeDate();
        writeId();
    }
    if (kind == Kind::Reply) {
        // The parent id uses the owner's domain and a time one day earlier. References lists 0–3
        // older ids on random domains, then the parent last.
        const QByteArray parent = messageId(rng, domainOf(owner), sent - 86400);
        appendField(out, "In-Reply-To", parent);
        QList<QByteArray> refs;
        const int older = rng.between(0, 3);
        for (int i = 0; i < older; ++i)
            refs.append(messageId(rng, rng.pick(kDomains), sent - (i + 2) * 86400));
        refs.append(parent);
        appendField(out, "References", refs);
    }
    if (rng.percent(8))
        appendField(out, "Reply-To", mailboxTokens(makePerson(rng), style, rng));
    if (rng.percent(10)) {
        static constexpr std::array<const char *, 4> priorities = {{"1 (Highest)", "2 (High)", "3 (Normal)", "5 (Lowest)"}};
        const QByteArray p = rng.pick(priorities);
        // Importance follows only for priority 1 or 2; Priority: urgent appears only when no
        // X-Priority was written.
        appendField(out, "X-Priority", p);
        if (p.startsWith('1') || p.startsWith('2'))
            appendField(out, "Importance", "high");
    } else if (rng.percent(2)) {
        appendField(out, "Priority", "urgent");
    }
    if (rng.percent(3))
        appendField(out, "Disposition-Notification-To", mailboxTokens(from, style, rng));
    else if (rng.percent(1))
        appendField(out, "Return-Receipt-To", from.address);
    if (kind == Kind::List) {
        const QByteArray host = "lists.beispiel.de";
        appendField(out, "List-Id", "Mitteilungen des Heimatvereins <" + listId + '.' + host + '>');
        // The comma belongs to the first token, so appendField can fold between the two
        // unsubscribe targets.
        appendField(out, "List-Unsubscribe", QList<QByteArray>{"<mailto:" + listId + "-leave@" + host + ">,",
                                                               "<https://" + host + '/' + listId + "/abmelden>"});
        if (rng.percent(50))
            appendField(out, "List-Unsubscribe-Post", "List-Unsubscribe=One-Click");
        appendField(out, "List-Archive", "<https://" + host + '/' + listId + "/archiv/>");
        appendField(out, "List-Post", "<mailto:" + listId + '@' + host + '>');
        appendField(out, "Precedence", rng.percent(70) ? "list" : "bulk");
    }
    if (rng.percent(60)) {
        const char *field = rng.percent(50) ? "X-Mailer" : "User-Agent";
        appendField(out, field, rng.pick(kMailers));
    }
    if (rng.percent(30))
        appendField(out, "Content-Language", "de-DE");
    if (rng.percent(25)) {
        QByteArray score = "No, score=-" + QByteArray::number(rng.between(1, 9)) + '.';
        score += QByteArray::number(rng.between(0, 9)) + " required=5.0";
        appendField(out, "X-Spam-Status", score);
    }
    // MIME-Version is always the last generated field. The body's own Content-Type and
    // Content-Transfer-Encoding lines follow, then the blank line and the body.
    appendField(out, "MIME-Version", "1.0");
    out += body.headers;
    out += "\r\n";
    out += body.body;
    return out;
}

// ---------------------------------------------------------------------------------------
// mbox.

bool isFromLine(QByteArrayView line)
{
    // Any number of leading '>' before "From " counts. ">From " is thus quoted again to ">>From ",
    // and splitMbox can undo exactly one level.
    qsizetype i = 0;
    while (i < line.size() && line[i] == '>')
        ++i;
    return line.sliced(i).startsWith("From ");
}

// The seconds since 1970 of a date written as "[Day,] D Mon YYYY HH:MM:SS +ZZZZ".
std::optional<qint64> parseSimpleDate(QByteArrayView text)
{
    // simplified() collapses whitespace. A weekday ending in ',' is dropped, and parts after the
    // zone, such as "(CEST)", are ignored.
    QList<QByteArray> parts = text.toByteArray().simplified().split(' ');
    if (!parts.isEmpty() && parts.first().endsWith(','))
        parts.removeFirst();
    if (parts.size() < 5)
        return std::nullopt;
    bool ok = false;
    const int day = parts[0].toInt(&ok);
    if (!ok)
        return std::nullopt;
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        // Month names compare case-insensitively with the three-letter table; no match leaves
        // month 0 and fails below.
        if (qstricmp(parts[1].constData(), kMonths[m]) == 0)
            month = m + 1;
    }
    const int year = parts[2].toInt(&ok);
    const QList<QByteArray> hms = parts[3].split(':');
    // ok here reflects only the year, since the day was checked above. The zone must be exactly
    // five characters, sign and hhmm; hour, minute and second that are not numbers read as 0.
    if (!month || !ok || hms.size() != 3 || parts[4].size() != 5)
        return std::nullopt;
    const int zone = parts[4].mid(1, 2).toInt() * 60 + parts[4].mid(3, 2).toInt();
    const qint64 local = daysFromCivil(year, month, day) * 86400 + hms[0].toInt() * 3600 + hms[1].toInt() * 60
        + hms[2].toInt();
    // Local time minus the zone gives UTC. For example, 10:00:00 with "+0130" gives zone 90, and
    // subtracting 5400 seconds gives 08:30:00.
    return local - qint64(parts[4][0] == '-' ? -zone : zone) * 60;
}

// The unfolded value of the first field called name in the header block.
QByteArray firstField(QByteArrayView message, QByteArrayView name)
{
    // Reads lines ending in LF or CR LF until the first empty line, so body lines are never
    // searched. The name is matched case-insensitively and must be followed directly by ':'. A
    // missing field gives an empty array.
    qsizetype pos = 0;
    while (pos < message.size()) {
        qsizetype end = message.indexOf('\n', pos);
        if (end < 0)
            end = message.size();
        QByteArrayView line = message.sliced(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        if (line.size() > name.size() && line[name.size()] == ':'
            && qstrnicmp(line.data(), name.size(), name.data(), name.size()) == 0) {
            QByteArray value = line.sliced(name.size() + 1).toByteArray();
            qsizetype next = end + 1;
            // Lines starting with a blank or tab continue the field and are joined with a blank.
            // "Received: from a\r\n\tby b" gives "from a by b" after simplified().
            while (next < message.size() && (message[next] == ' ' || message[next] == '\t')) {
                qsizetype e = message.indexOf('\n', next);
                if (e < 0)
                    e = message.size();
                QByteArrayView cont = message.sliced(next, e - next);
                if (cont.endsWith('\r'))
                    cont.chop(1);
                value += ' ' + cont.toByteArray();
                next = e + 1;
            }
            return value.simplified();
        }
        pos = end + 1;
    }
    return {};
}

} // namespace

QByteArray generateMessage(const CorpusOptions &options, int index)
{
    // A fresh writer per call means message i depends only on options and i, so messages can be
    // made in any order.
    return MessageWriter(options, index).write();
}

MessageShape messageShape(const CorpusOptions &options, int index)
{
    // Replays only the first draw, so the shape is known without building the message; it matches
    // because write draws the shape first.
    Rng rng(messageSeed(options.seed, index));
    return chooseShape(rng, options);
}

QList<QByteArray> generateCorpus(const CorpusOptions &options)
{
    QList<QByteArray> messages;
    // A negative count reserves nothing, and the loop in generateCorpus then writes no message.
    messages.reserve(std::max(0, options.count));
    generateCorpus(options, [&](const QByteArray &message) { messages.append(message); });
    return messages;
}

void generateCorpus(const CorpusOptions &options, const std::function<void(const QByteArray &message)> &sink)
{
    // Messages are built one at a time for indices 0 to count - 1, and each is handed to sink
    // before the next is started.
    for (int i = 0; i < options.count; ++i)
        sink(generateMessage(options, i));
}

QByteArray mboxEntry(const QByteArray &message)
{
    const qsizetype firstNewline = message.indexOf('\n');
    // The line ending is taken from the first line: CR LF when the first '\n' follows a '\r',
    // otherwise LF. The > 0 guard keeps the lookup in range when the message starts with '\n' or
    // has none.
    const QByteArray eol = firstNewline > 0 && message[firstNewline - 1] == '\r' ? "\r\n" : "\n";

    QByteArray sender = firstField(message, "Return-Path");
    sender.replace('<', QByteArray()).replace('>', QByteArray());
    sender = sender.trimmed();
    // The Return-Path without angle brackets is the sender; an empty one, or one with blanks,
    // becomes MAILER-DAEMON.
    if (sender.isEmpty() || sender.contains(' '))
        sender = "MAILER-DAEMON";
    std::optional<qint64> when;
    const QByteArray received = firstField(message, "Received");
    // The topmost Received field is the newest hop, and its date follows the last ';'. Failing
    // that, the Date field is used, and failing both, time 0.
    if (const qsizetype semi = received.lastIndexOf(';'); semi >= 0)
        when = parseSimpleDate(received.mid(semi + 1));
    if (!when)
        when = parseSimpleDate(firstField(message, "Date"));
    const Civil c = civilFromSecs(when.value_or(0));

    QByteArray out;
    out.reserve(message.size() + 128);
    // The line holds sender, weekday, month, day padded with a blank to two places, time and year,
    // ending with the message's line ending.
    out += "From " + sender + ' ' + kDays[c.weekday] + ' ' + kMonths[c.month - 1] + ' '
        + QByteArray::number(c.day).rightJustified(2, ' ') + ' ' + twoDigits(c.hour) + ':' + twoDigits(c.minute) + ':'
        + twoDigits(c.second) + ' ' + QByteArray::number(c.year) + eol;
    qsizetype pos = 0;
    while (pos < message.size()) {
        qsizetype end = message.indexOf('\n', pos);
        end = end < 0 ? message.size() : end + 1;
        const QByteArrayView line = QByteArrayView(message).sliced(pos, end - pos);
        // Each line that reads as From after any '>' gets one more '>', so no line inside the
        // entry begins with an unquoted "From ".
        if (isFromLine(line))
            out += '>';
        out += line;
        pos = end;
    }
    // A message without a final newline gets one, then one empty line separates it from the next
    // entry.
    if (!message.endsWith('\n'))
        out += eol;
    out += eol;
    return out;
}

QList<QByteArray> splitMbox(QByteArrayView mbox)
{
    QList<QByteArray> messages;
    QByteArray current;
    bool open = false;
    // A message ends at the next unquoted "From " line or at the end of the input. Removing the
    // separating empty line gives back the message as mboxEntry received it, plus the line ending
    // it may have added.
    auto close = [&] {
        if (!open)
            return;
        // Drop the empty line mboxEntry put after the message.
        if (current.endsWith("\r\n\r\n"))
            current.chop(2);
        else if (current.endsWith("\n\n"))
            current.chop(1);
        messages.append(current);
        current.clear();
    };
    qsizetype pos = 0;
    while (pos < mbox.size()) {
        qsizetype end = mbox.indexOf('\n', pos);
        end = end < 0 ? mbox.size() : end + 1;
        const QByteArrayView line = mbox.sliced(pos, end - pos);
        // Only unquoted "From " lines start a new message; text before the first one is skipped.
        if (line.startsWith("From ")) {
            close();
            open = true;
        } else if (open) {
            // Lines reaching here that pass isFromLine start with '>', since "From " lines were
            // taken above, so exactly one '>' of quoting is removed.
            current += isFromLine(line) ? line.sliced(1) : line;
        }
        pos = end;
    }
    close();
    return messages;
}

} // namespace tarvio::bench
