#pragma once
// What a folder scan yields and what a message list row carries. A row keeps only what
// the list shows (record offset, status, account, the raw header values and the size);
// the source is read again from the mail file when the message is opened.

#include "mime/HeaderScan.h"
#include "mime/Message.h"
#include "store/MailRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tarvio {

// Where a record lies: its offset in the mail file and the generation of the file the
// offset belongs to. Compaction, rebuild and the conversion between plain and encrypted
// give the file a new generation; a write at an offset of an older one is refused.
struct RecordRef
{
    qint64 offset = -1;
    quint64 generation = 0; // the store's counter for the folder's file
    quint64 fileId = 0;     // the file's identity (inode) when the offset was taken

    bool isValid() const { return offset >= 0 && generation != 0; }
};

// The five status bits as bools.
struct MailFlags
{
    bool Read = false;
    bool Answered = false;
    bool Forwarded = false;
    bool Attachments = false;
    bool Marked = false;

    static MailFlags fromStatus(quint8 status);
    quint8 toStatus() const;
    // Read, answered or forwarded: counts as read for the folder counters.
    bool countsAsRead() const { return Read || Answered || Forwarded; }
};

// One message found by a folder scan.
struct TOneMailLocal
{
    RecordRef Position;
    MailFlags Flags;
    QString Account;
    ListHeaders Headers; // raw values; decoded only when shown
    qint64 Size = 0;     // L, the length of the stored text
};

// Where a scan stopped before the end of the file.
struct ScanDamage
{
    qint64 offset = -1;
    RecordDamage kind = RecordDamage::None;
};

// The result of the last scan.
class TMailsLocal
{
public:
    std::vector<TOneMailLocal> Items;
    int PresentCount = 0;                // present records counted (listed or not)
    bool Aborted = false;                // the user stopped the scan
    std::optional<ScanDamage> Damage;    // the file is damaged from here on
    QString StatusText;                  // what the scan has to say (damage, abort)

    void clear();
    qsizetype size() const { return static_cast<qsizetype>(Items.size()); }
};

// The object hung on a message list row.
struct THeadersData
{
    RecordRef Position;
    MailFlags Flags;
    QString Account;
    ListHeaders Headers;
    qint64 Size = 0;
    QByteArray Lines;                          // the stored source, filled when the message is opened
    std::shared_ptr<TIdMessage> Message;       // complete after LoadMessage
    std::optional<QStringList> PlainViewCopy;  // the plain view's content, made after it was shown
    quint8 LoadState = 0;                      // 0 headers only, 1 being decoded, 2 completely decoded
    bool HasHtml = false;
    bool HasText = false;

    static THeadersData fromScan(const TOneMailLocal &mail);
    // The first 10 characters of the subject followed by the Message-ID.
    QString identity() const;
};

// List columns.
// The size column: blank for 0, whole kilobytes + "kb" from 1024 bytes on, else bytes + " b".
QString messageSizeText(qint64 size);
// The image of a row: forwarded, answered, read, else unread; without a sender its own.
// The rows of "Posteingang Server" show a header left on the server, marked when a rule
// matches it.
enum class MailImage { Unread, Read, Answered, Forwarded, NoSender, ServerEntry, ServerRuleMatch };
MailImage mailImage(const MailFlags &flags, bool hasSender);

} // namespace tarvio
