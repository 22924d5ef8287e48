#pragma once
// The MIME type the composer gives an attached file, by its extension, and the transfer
// encodings the settings choose by index.

#include <QByteArray>
#include <QString>

namespace tarvio {

// The type of a file extension ("." included, compared without regard to case) from the
// program's table of 28 rows; "application/octet-stream" when the table has none.
QByteArray MimeTypeOfExtension(const QString &extension);

// The transfer encoding for the settings "Send Plain Mimetyp Index" and "Send Html
// Mimetyp Index": 0 "quoted-printable", 1 "8bit", 2 "7bit", 3 "base64", 4 "binary";
// "quoted-printable" for any other index.
QByteArray TransferEncodingOfIndex(int index);

} // namespace tarvio
