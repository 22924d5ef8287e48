#include "compose/WrapLines.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace tarvio {

namespace {

bool isBreakChar(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'-';
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber();
}

// For each position whether it lies inside a quoted stretch (quotes included). A double
// quote opens a stretch when another one closes it on the line; a single quote opens one
// only at the start of a word and when a single quote at the end of a word closes it, so
// the apostrophe of "geht's" opens nothing.
std::vector<bool> quotedPositions(const QString &line)
{
    std::vector<bool> quoted(std::size_t(line.size()), false);
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = line[i];
        qsizetype close = -1;
        if (c == u'"') {
            close = line.indexOf(u'"', i + 1);
        } else if (c == u'\'' && (i == 0 || !isWordChar(line[i - 1]))) {
            for (qsizetype j = i + 2; j < n && close < 0; ++j)
                if (line[j] == u'\'' && isWordChar(line[j - 1])
                    && (j + 1 == n || !isWordChar(line[j + 1])))
                    close = j;
        }
        if (close < 0) {
            ++i;
            continue;
        }
        std::fill(quoted.begin() + i, quoted.begin() + close + 1, true);
        i = close + 1;
    }
    return quoted;
}

void wrapLine(const QString &line, int width, QString &out)
{
    const qsizetype n = line.size();
    if (n <= width) {
        out += line;
        out += QLatin1String("\r\n");
        return;
    }
    // Break positions: right after a break character outside quoted stretches.
    const std::vector<bool> quoted = quotedPositions(line);
    std::vector<qsizetype> breaks;
    for (qsizetype i = 0; i < n; ++i)
        if (isBreakChar(line[i]) && !quoted[std::size_t(i)])
            breaks.push_back(i + 1);

    qsizetype start = 0;
    while (n - start > width) {
        // The last break that keeps the line within width; else the first one after it (a
        // long word stays whole); else a hard cut at the longest line allowed.
        auto after = std::upper_bound(breaks.begin(), breaks.end(), start + width);
        qsizetype end = -1;
        if (after != breaks.begin() && *(after - 1) > start)
            end = *(after - 1);
        else if (after != breaks.end() && *after - start <= kMaxLineLength)
            end = *after;
        if (end < 0 || end >= n) {
            if (n - start <= kMaxLineLength)
                break;
            end = start + kMaxLineLength;
            if (line[end - 1].isHighSurrogate() && line[end].isLowSurrogate())
                --end;
        }
        out += QStringView(line).mid(start, end - start);
        out += QLatin1String("\r\n");
        start = end;
    }
    out += QStringView(line).mid(start);
    out += QLatin1String("\r\n");
}

} // namespace

QString WrapLines(const QString &text, int width)
{
    if (text.isEmpty())
        return {};
    const int effective = width <= 0 ? kMaxLineLength : std::min(width, kMaxLineLength);
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QStringList lines = normalized.split(u'\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();

    QString out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (const QString &line : lines)
        wrapLine(line, line.startsWith(u'>') ? kMaxLineLength : effective, out);
    return out;
}

} // namespace tarvio
