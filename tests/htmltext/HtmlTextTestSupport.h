#pragma once
// Shared by the tests of the HTML-to-text converter: readable strings and the checks that
// every converted text must pass.

#include "support/QtPrinters.h"

#include <QString>
#include <QStringList>

#include <sstream>

namespace tarvio::test {

inline std::string shown(const QString &text)
{
    std::ostringstream out;
    PrintTo(text, &out);
    return out.str();
}

// The lines of a converted text; a CR LF at the very end ends the last line.
inline QStringList textLines(const QString &text)
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// What every converted text must be: line ends only as CR LF; no line longer than 75
// characters unless it is one word (the blanks of a list indentation before it and blanks
// at its end aside); never two empty lines in a row once the text has begun (the first
// line ends of the output are not checked against empty lines). Empty when all hold,
// else what is wrong.
inline QString textProblems(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))
            return QStringLiteral("a CR without LF at %1").arg(i);
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            return QStringLiteral("an LF without CR at %1").arg(i);
    }
    const QStringList lines = textLines(text);
    bool begun = false;
    bool previousEmpty = false;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString &line = lines[n];
        const qsizetype characters = line.toUcs4().size();
        if (characters > 75) {
            qsizetype first = 0;
            while (first < line.size() && line[first] == u' ')
                ++first;
            qsizetype last = line.size();
            while (last > first && line[last - 1] == u' ')
                --last;
            if (QStringView(line).sliced(first, last - first).contains(u' '))
                return QStringLiteral("line %1 has %2 characters: %3").arg(n + 1).arg(characters).arg(line);
        }
        const bool empty = line.isEmpty();
        if (begun && empty && previousEmpty)
            return QStringLiteral("two empty lines in a row before line %1").arg(n + 1);
        begun = begun || !empty;
        previousEmpty = empty;
    }
    return {};
}

} // namespace tarvio::test
