/*
 * Turns arbitrary names into single file-name components and builds paths from them.
 * safePathComponent replaces forbidden characters, limits the UTF-8 length and defuses dot names.
 * pathInside and uniquePathInside join a component to a directory; uniquePathInside adds "(n)"
 * until the path is free. isInsideDirectory compares cleaned absolute paths as text, and
 * findIgnoringCase looks an entry up by name without regard to case.
 */
#include "platform/SafePath.h"

#include "platform/Text8Bit.h"

#include <QDir>
#include <QFileInfo>

namespace tarvio {

namespace {
// Counted in UTF-8 bytes, not characters: a name made of two-byte letters is cut after about 100
// of them.
constexpr qsizetype kMaxComponentBytes = 200;

bool isForbidden(QChar c)
{
    // Control characters below the blank, and DEL.
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
        return true;
    switch (c.unicode()) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        return false;
    }
}
} // namespace

QString safePathComponent(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name)
        out += isForbidden(c) ? QChar(u'_') : c;
    // Cut first, then trim: a cut may leave trailing blanks or dots, and the result must
    // be stable when it passes here again.
    out = QString::fromUtf8(truncateUtf8(out.toUtf8(), kMaxComponentBytes));
    // "." and ".." become empty here and end as "_"; "Bericht. " becomes "Bericht".
    while (!out.isEmpty() && (out.back() == u' ' || out.back() == u'.'))
        out.chop(1);
    // A leading dot would make a hidden file, so ".profil" becomes "_profil".
    if (!out.isEmpty() && out.front() == u'.')
        out[0] = u'_';
    // trimmed also catches names made only of other whitespace.
    if (out.trimmed().isEmpty())
        out = QStringLiteral("_");
    return out;
}

bool isInsideDirectory(const QString &dir, const QString &path)
{
    const QString base = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (target == base)
        return true;
    // After cleaning, only the root "/" ends in "/". The added "/" stops base "/data/ab" from
    // matching "/data/abc".
    return target.startsWith(base.endsWith(u'/') ? base : base + u'/');
}

QString pathInside(const QString &dir, const QString &name)
{
    QString base = dir;
    if (!base.endsWith(u'/'))
        base += u'/';
    return base + safePathComponent(name);
}

QString findIgnoringCase(const QString &dir, const QString &name)
{
    QString base = dir;
    if (!base.endsWith(u'/'))
        base += u'/';
    // The exact spelling is tried first, so it wins over other spellings.
    if (QFileInfo::exists(base + name))
        return base + name;
    // Hidden and system entries are listed too, so dot files can be matched.
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return base + entry;
    }
    return base + name;
}

bool existsOrIsLink(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString uniquePathInside(const QString &dir, const QString &name, const std::function<bool(const QString &path)> &taken)
{
    const QString base = dir.endsWith(u'/') ? dir : dir + u'/';
    // dot > 0 means a leading dot gives no extension: ".config" becomes ".config(1)", and
    // "a.tar.gz" becomes "a.tar(1).gz".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const auto isTaken = [&taken](const QString &path) { return existsOrIsLink(path) || (taken && taken(path)); };
    QString path = base + name;
    // With Bericht.pdf and Bericht(1).pdf both taken, this returns Bericht(2).pdf.
    for (int n = 1; isTaken(path); ++n)
        path = base + stem + u'(' + QString::number(n) + u')' + extension;
    return path;
}

} // namespace tarvio
