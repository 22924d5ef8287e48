/*
 * Text helpers for image addresses in HTML mail: whether an address is a web bug, trimming, the
 * base folder, the extension and file name, and resolving a relative address against a base.
 * Everything works on string positions except isWebAddress, which parses with QUrl. Most functions
 * trim first, and cutAtQuery drops a query before path parts are looked at.
 */
#include "read/images/ImageAddress.h"

#include <QUrl>

namespace tarvio {

namespace {

// Where the path of base begins: the "/" after the host, or -1 when base has none.
qsizetype rootEndOf(const QString &base)
{
    if (base.startsWith(QLatin1String("file:///"), Qt::CaseInsensitive))
        return base.indexOf(QLatin1Char('/'), 8);
    const qsizetype scheme = base.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        return base.indexOf(QLatin1Char('/'), scheme + 3);
    // Without a scheme the first "/" ends the root.
    return base.indexOf(QLatin1Char('/'));
}

QString cutAtQuery(const QString &address)
{
    const qsizetype query = address.indexOf(QLatin1Char('?'));
    return query >= 0 ? address.left(query) : address;
}

} // namespace

const QStringList &WebBugTypes()
{
    static const QStringList types = {
        QStringLiteral("GIF"), QStringLiteral("JPG"), QStringLiteral("JPEG"), QStringLiteral("TIF"),
        QStringLiteral("TIFF"), QStringLiteral("BMP"), QStringLiteral("ICO"), QStringLiteral("CUR"),
        QStringLiteral("PNG"), QStringLiteral("PCX"), QStringLiteral("CGM"), QStringLiteral("WMF"),
        QStringLiteral("DRW"), QStringLiteral("CDR"), QStringLiteral("CMX"), QStringLiteral("WPG"),
        QStringLiteral("PCD"), QStringLiteral("PSP"), QStringLiteral("TGA"), QStringLiteral("PSD"),
        QStringLiteral("ART"), QStringLiteral("EMF"), QStringLiteral("IDG"),
    };
    return types;
}

bool isImageFileType(const QString &type)
{
    // An empty extension never counts as an image type.
    return !type.isEmpty() && WebBugTypes().contains(type, Qt::CaseInsensitive);
}

bool IsWebBug(const QString &address)
{
    const QString trimmed = trimAddress(address);
    // Only an address that names a part of the message is exempt; "cid:" further on
    // (say in a query) is part of a web address like any other text.
    if (trimmed.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive))
        return false;
    // Any address without a listed image extension counts as a web bug, including one without any
    // extension.
    return !isImageFileType(FileExtOf(trimmed));
}

QString trimAddress(const QString &address)
{
    qsizetype begin = 0;
    qsizetype end = address.size();
    // Code 32 and below covers the space and every control character.
    while (begin < end && address.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && address.at(end - 1).unicode() <= 32)
        --end;
    return address.mid(begin, end - begin);
}

QString UrlBase(const QString &address)
{
    const QString text = cutAtQuery(trimAddress(address));
    const qsizetype doubleSlash = text.indexOf(QLatin1String("//"));
    const qsizetype from = doubleSlash >= 0 ? doubleSlash + 2 : 1;
    const qsizetype last = text.lastIndexOf(QLatin1Char('/'));
    if (last >= from)
        return text.left(last + 1);
    return text + QLatin1Char('/');
}

bool UrlIsAbsolute(const QString &address)
{
    const QString text = cutAtQuery(trimAddress(address));
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme >= 0 && scheme < text.indexOf(QLatin1Char('/')))
        return true;
    // "mailto:" anywhere in the text makes the address absolute.
    return text.contains(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

QString UrlCombine(const QString &base, const QString &address)
{
    QString root = trimAddress(base);
    qsizetype rootEnd = rootEndOf(root);
    if (rootEnd < 0) {
        // No path (also "http://host" without a "/" after the host): the base becomes a
        // folder and its end is the root.
        root += QLatin1Char('/');
        // rootEnd now points at the appended "/", so ".." can never climb above the host.
        rootEnd = root.size() - 1;
    } else if (!root.endsWith(QLatin1Char('/'))) {
        root += QLatin1Char('/');
    }

    const QString relative = trimAddress(address);
    QString result;
    if (relative.startsWith(QLatin1String("//"))) {
        // A network-path reference names its own host; it takes only the scheme of the base.
        const qsizetype scheme = root.indexOf(QLatin1String("://"));
        if (scheme >= 0 && !root.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            result = root.left(scheme + 1) + relative;
            rootEnd = rootEndOf(result);
            if (rootEnd < 0)
                return result;
        } else {
            // For a file base, or one without a scheme, "//" is appended after the root as a path.
            result = root.left(rootEnd + 1) + relative;
        }
    } else if (relative.startsWith(QLatin1Char('/'))) {
        result = root.left(rootEnd + 1) + relative.mid(1);
    } else {
        result = root + relative;
    }

    for (qsizetype up = result.indexOf(QLatin1String("/../")); up >= 0; up = result.indexOf(QLatin1String("/../"))) {
        if (up > rootEnd) {
            const qsizetype previous = result.lastIndexOf(QLatin1Char('/'), up - 1);
            if (previous < 0)
                break;
            result.remove(previous + 1, up + 4 - (previous + 1));
        } else {
            result.remove(up + 1, 3);
        }
    }
    // "/./" becomes "/"; this runs after the ".." pass.
    for (qsizetype here = result.indexOf(QLatin1String("/./")); here >= 0; here = result.indexOf(QLatin1String("/./")))
        result.remove(here + 1, 2);
    return result;
}

QString FileExtOf(const QString &text)
{
    // Only a dot within the last six characters counts: "a.tar.gz" gives "gz", "x.jpeg" gives
    // "jpeg", and "name.longext" gives "".
    const QString tail = text.right(6);
    const qsizetype dot = tail.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? tail.mid(dot + 1) : QString();
}

QString UrlFileExt(const QString &address)
{
    return FileExtOf(cutAtQuery(address));
}

QString UrlFileName(const QString &address)
{
    const qsizetype slash = address.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return address;
    // A name after the last "/" is cut to 255 characters; an address without "/" is returned
    // whole, uncut.
    return address.mid(slash + 1).left(255);
}

bool isWebAddress(const QString &address)
{
    const QUrl url(trimAddress(address));
    // Only a parsed address with a host and the http or https scheme counts.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace tarvio
