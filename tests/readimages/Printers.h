/*
 * Lets gtest print Qt strings and byte arrays quoted on failure; byte arrays are cut to 200 bytes,
 * followed by "...".
 */
#pragma once
// Readable gtest output for Qt strings.

#include <QByteArray>
#include <QString>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << (bytes.size() > 200 ? bytes.left(200).toStdString() + "..." : bytes.toStdString()) << '"';
}
