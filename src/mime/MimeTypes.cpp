/*
 * Maps a file extension to a MIME type by searching a fixed table in order, returning
 * application/octet-stream when no row matches. It also maps a settings index to a transfer
 * encoding name, falling back to quoted-printable.
 */
#include "mime/MimeTypes.h"

namespace tarvio {

namespace {

struct Row
{
    const char *extension;
    const char *type;
};

// Searched in this order; the first match wins.
constexpr Row kTypes[] = {
    {".htm", "text/html"},
    {".html", "text/html"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".png", "image/png"},
    {".bmp", "image/bmp"},
    {".txt", "text/plain"},
    {".mpeg", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".pdf", "application/pdf"},
    {".exe", "application/binary"},
    {".ps", "application/postscript"},
    {".avi", "video/avi"},
    {".qt", "video/quicktime"},
    {".mov", "video/quicktime"},
    {".au", "audio/basic"},
    {".wav", "audio/basic"},
    {".mp3", "audio/mpeg"},
    {".mp2", "audio/mpeg"},
    {".pdf", "application/pdf"},
    {".ra", "audio/x-realaudio"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".zip", "application/zip"},
    {".ini", "text/x-windows-ini"},
    {".bat", "text/x-windows-bat"},
    {".js", "application/javascript"},
};
// Keeps the table at the 28 rows the header states.
static_assert(std::size(kTypes) == 28);

} // namespace

QByteArray MimeTypeOfExtension(const QString &extension)
{
    for (const Row &row : kTypes) {
        // The comparison covers the whole string and ignores case, so the dot must be part of the
        // argument. ".PNG" gives image/png; "png" gives the default.
        if (extension.compare(QLatin1String(row.extension), Qt::CaseInsensitive) == 0)
            return row.type;
    }
    return "application/octet-stream";
}

QByteArray TransferEncodingOfIndex(int index)
{
    static const char *const kEncodings[] = {"quoted-printable", "8bit", "7bit", "base64", "binary"};
    // Negative or too large indexes give entry 0, quoted-printable.
    if (index < 0 || index >= static_cast<int>(std::size(kEncodings)))
        return kEncodings[0];
    return kEncodings[index];
}

} // namespace tarvio
