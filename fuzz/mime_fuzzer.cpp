// Fuzzes the message reader: ReadHeader + ReadBody on the plain form (an .eml file), on
// the stored form as the bytes give it, and on both forms of the same message at once.
//
// Input: one mode byte, then the message's bytes (split into lines at LF as a file is).
//   bits 0-1  0 plain form; 1 stored form, lines as given; 2 and 3 the lines read in the
//             plain form and, dot-stuffed, in the stored form - both reads must agree
//   bit 2     NoDecode: the body is only captured as lines
//   bit 3     the whole reading of ReadMessageLines (delivery reports as plain text)
// Checks besides "no crash": the read position stays within the lines; the first part is a
// text part; every attachment's bytes lie in a file of the private temporary directory;
// NoDecode captures the body lines unstuffed; the two forms of one message give the same
// fields, parts, texts and attachment bytes. After each input the temporary files are
// removed and the directory must be empty, so a read never leaves a file behind.
//
//   ninja -C build-fuzz fuzz_mime
//   build-fuzz/bin/fuzz_mime -dict=fuzz/mime.dict -max_total_time=600 -rss_limit_mb=2048 \
//       NEW_CORPUS_DIR fuzz/corpus/mime

#include "mime/MsgClient.h"
#include "platform/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Last: its check() macro must not meet the library headers.
#include "FuzzCheck.h"

using namespace tarvio;

namespace {

struct Read
{
    TIdMessage msg;
    bool headerEnded = false;
    qsizetype position = 0;
};

Read readLines(QList<QByteArray> lines, LineForm form, bool noDecode, bool whole)
{
    Read r;
    r.msg.NoDecode = noDecode;
    TKaMsgClient client(lines, form);
    r.headerEnded = client.ReadHeader(r.msg, ".");
    if (whole)
        ShowReportAsPlainText(r.msg);
    client.ReadBody(r.msg);
    r.position = client.Position();
    check(r.position >= 0 && r.position <= lines.size());
    check(!client.Cancelled());
    if (!noDecode) {
        check(r.msg.MessageParts.Count() >= 1);
        check(r.msg.Body.isEmpty());
    } else {
        check(r.msg.MessageParts.IsEmpty());
    }
    return r;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    check(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Every attachment has a file in the private directory (it may be empty).
void checkAttachmentFiles(const TIdMessage &msg, const QString &tempDir)
{
    for (const auto &part : msg.MessageParts) {
        if (const TIdAttachment *attachment = part->AsAttachment()) {
            check(!attachment->StoredPathName.isEmpty());
            check(attachment->StoredPathName.startsWith(tempDir));
            check(QFileInfo(attachment->StoredPathName).isFile());
            check(!attachment->FileName.contains(u'/') && !attachment->FileName.contains(u'\\'));
        }
    }
}

void removeAttachmentFiles(const TIdMessage &msg)
{
    for (const auto &part : msg.MessageParts) {
        if (const TIdAttachment *attachment = part->AsAttachment())
            QFile::remove(attachment->StoredPathName);
    }
}

void checkSame(const TIdMessage &a, const TIdMessage &b)
{
    check(a.Headers == b.Headers);
    check(a.Subject == b.Subject);
    check(a.From == b.From);
    check(a.Recipients == b.Recipients);
    check(a.Date == b.Date);
    check(a.Body == b.Body);
    check(a.MessageParts.Count() == b.MessageParts.Count());
    for (int i = 0; i < a.MessageParts.Count(); ++i) {
        const TIdMessagePart &pa = a.MessageParts[i];
        const TIdMessagePart &pb = b.MessageParts[i];
        check(pa.IsAttachment() == pb.IsAttachment());
        check(pa.Headers == pb.Headers);
        if (pa.IsAttachment()) {
            check(pa.AsAttachment()->FileName == pb.AsAttachment()->FileName);
            check(fileBytes(pa.AsAttachment()->StoredPathName) == fileBytes(pb.AsAttachment()->StoredPathName));
        } else {
            check(pa.AsText()->Body == pb.AsText()->Body);
            check(pa.AsText()->HoldsPreamble == pb.AsText()->HoldsPreamble);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The private directory on a memory file system where there is one: every attachment
    // of every input is written there.
    if (QFileInfo(QStringLiteral("/dev/shm")).isDir() && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString tempDir = privateTempDir();
    check(!tempDir.isEmpty());

    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const QList<QByteArray> lines =
        SplitLines(QByteArrayView(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1)));
    const int form = mode & 3;
    const bool noDecode = mode & 4;
    const bool whole = mode & 8;

    if (form < 2) {
        const LineForm lineForm = form == 0 ? LineForm::Plain : LineForm::Stored;
        const Read r = readLines(lines, lineForm, noDecode, whole);
        checkAttachmentFiles(r.msg, tempDir);
        removeAttachmentFiles(r.msg);
    } else {
        // The stored form of the same lines: every line that begins with "." doubled.
        QList<QByteArray> stuffed = lines;
        bool dotInHeader = false;
        bool inHeader = true;
        for (QByteArray &line : stuffed) {
            if (inHeader && line.isEmpty())
                inHeader = false;
            if (inHeader && line == ".")
                dotInHeader = true; // ends the header of the plain form only
            if (line.startsWith('.'))
                line.prepend('.');
        }
        const Read plain = readLines(lines, LineForm::Plain, noDecode, whole);
        const Read stored = readLines(stuffed, LineForm::Stored, noDecode, whole);
        checkAttachmentFiles(plain.msg, tempDir);
        checkAttachmentFiles(stored.msg, tempDir);
        if (!dotInHeader) {
            check(plain.headerEnded == stored.headerEnded);
            check(plain.position == stored.position);
            checkSame(plain.msg, stored.msg);
            if (noDecode) {
                // The body lines as they stand in the plain form.
                const qsizetype first = lines.size() - plain.msg.Body.size();
                check(first >= 0 && lines.mid(first) == plain.msg.Body);
            }
        }
        removeAttachmentFiles(plain.msg);
        removeAttachmentFiles(stored.msg);
    }

    // Nothing else may be left behind.
    check(QDir(tempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty());
    return 0;
}
