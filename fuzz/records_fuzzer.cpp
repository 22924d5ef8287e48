// Fuzzes the record file reader: plain files, enciphered files behind a right password
// header, and the unscrambling of account passwords.
//
// Input: one mode byte, then the file's bytes.
//   bit 0  read as an enciphered file with the password "fuzz"
//   bit 1  (with bit 0) put the right password header in front of the bytes
//   bit 2  also unscramble the bytes as a stored account password
// Checks besides "no crash": a wrong password leaves no rows; whatever was read (also the
// complete records before damage) is written and read back unchanged.

#include "records/PasswordScrambler.h"
#include "records/StringCipher.h"
#include "records/TdyRecords.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace tarvio;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static TdyRecords records(dir.filePath(QStringLiteral("fuzz.rec")));
    static const QString password = QStringLiteral("fuzz");
    static const QByteArray header = passwordHeader(password);

    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const bool enciphered = mode & 1;
    if (enciphered && (mode & 2))
        bytes.prepend(header);

    records.Encrypted = enciphered;
    records.Password = password;
    const bool loaded = records.loadBytes(bytes);
    if (records.lastError() == TdyRecords::LoadError::WrongPassword) {
        check(!loaded && !records.Encrypted && records.Rows.isEmpty());
    } else {
        check(loaded == (records.lastError() == TdyRecords::LoadError::None));
        check(records.saveLocked() == !loaded);

        QList<TdyRecords::Row> live;
        for (const TdyRecords::Row &row : std::as_const(records.Rows)) {
            if (isLiveRow(row))
                live.append(row);
        }
        const std::optional<QByteArray> written = records.fileBytes();
        check(written.has_value());
        check(records.loadBytes(*written));
        check(records.Rows == live);
    }

    if (mode & 4) {
        (void)unscramblePasswordBytes(bytes);
        check(unscramblePasswordBytes(scramblePasswordBytes(bytes)) == bytes);
    }
    return 0;
}
