// Fuzzes the mail file scan: the record walker, the folder scan with its header parse,
// reading messages back at their offsets, and the rebuild of a damaged plain file.
//
// Input: one mode byte, then the file's bytes.
//   bit 0  an encrypted folder (".msc") keyed with the password "fuzz"
//   bit 1  (with bit 0) put the right password header in front of the bytes
//   bit 2  (plain) rebuild the file after the scan
// Checks besides "no crash": every listed message reads back with its length; the scan
// counts what the walker counts; a damage offset lies where the intact records end; after
// a successful rebuild the file scans without damage and keeps every listed text.

#include "platform/Interaction.h"
#include "records/StringCipher.h"
#include "store/MailRecord.h"
#include "store/MailStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Last: its check() macro must not meet the library headers.
#include "FuzzCheck.h"

using namespace tarvio;

namespace {

// Error boxes of the rebuild go nowhere (the default interaction would keep them all).
class QuietInteraction : public Interaction
{
public:
    void message(Icon, const QString &, const QString &) override {}
    Answer ask(Icon, const QString &, const QString &, Buttons) override { return Answer::No; }
    std::optional<QString> askPassword(const QString &, const QString &) override { return std::nullopt; }
};

QString scratchTemplate()
{
    // A memory file system where there is one: the rebuild's save file is flushed to the
    // disk, which would make every run wait for it.
    const QString shm = QStringLiteral("/dev/shm");
    return QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm + QStringLiteral("/fuzz-mailfile-XXXXXX")
                                                                   : QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QuietInteraction quiet;
    static const bool installed = (setInteraction(&quiet), true);
    (void)installed;
    static QTemporaryDir dir(scratchTemplate().isEmpty() ? QDir::tempPath() + QStringLiteral("/fuzz-mailfile-XXXXXX")
                                                         : scratchTemplate());
    static const QString password = QStringLiteral("fuzz");
    static const QByteArray header = passwordHeader(password);

    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const bool encrypted = mode & 1;
    if (encrypted && (mode & 2))
        bytes.prepend(header);

    MailStore store(dir.path());
    store.AskEveryTime = false;
    TOrdnerData folder;
    folder.FileName = QStringLiteral("fuzz");
    QFile::remove(store.PlainFilePath(folder));
    QFile::remove(store.EncryptedFilePath(folder));
    const QString path = encrypted ? store.EncryptedFilePath(folder) : store.PlainFilePath(folder);
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly));
        check(file.write(bytes) == bytes.size());
    }
    if (encrypted && store.providePassword(folder, password) != FolderPasswordCheck::Right)
        return 0; // no password window here: the folder stays closed

    // The walker over the same bytes.
    const qint64 start = MailStore::dataStart(encrypted);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    MailRecordReader reader(buffer, start);
    int present = 0;
    qint64 end = start;
    while (reader.next()) {
        check(reader.head().offset == end);
        end = reader.head().end();
        check(end <= bytes.size());
        present += reader.head().deleted() ? 0 : 1;
    }
    if (reader.damage() != RecordDamage::None)
        check(reader.damageOffset() == end);
    else
        check(end >= bytes.size());

    TMailsLocal mails;
    const int count = store.ReadFolder(mails, folder, ScanMode::Messages, -1, kFilterAll);
    check(count == present);
    check(mails.Damage.has_value() == (reader.damage() != RecordDamage::None));
    QList<QByteArray> texts;
    for (const TOneMailLocal &mail : mails.Items) {
        const std::optional<QByteArray> text = store.ReadMessageText(folder, mail.Position);
        check(text.has_value() && text->size() == mail.Size);
        texts.append(*text);
    }

    if (!encrypted && (mode & 4) && store.RebuildFolderFile(folder)) {
        TMailsLocal after;
        store.ReadFolder(after, folder, ScanMode::Notes, -1, kFilterAll);
        check(!after.Damage.has_value());
        QList<QByteArray> rebuilt;
        for (const TOneMailLocal &mail : after.Items)
            rebuilt.append(store.ReadMessageText(folder, mail.Position).value_or(QByteArray()));
        for (const QByteArray &text : texts)
            check(rebuilt.contains(text));
    }
    return 0;
}
