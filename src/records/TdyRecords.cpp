/*
 * Keeps the rows of one record file in memory and moves them to and from disk through parseRecords
 * and appendRecords, adding a password header and a StreamCipher when Encrypted is set. A failed
 * or damaged load locks saving, so the rows read cannot overwrite the file, until startNew or
 * keepSalvagedRows unlocks it. Rows are edited through a buffer: Append or Select prepares it,
 * AddField adds columns behind the key column, and Post or Update writes it into the last row or a
 * chosen one. rowKey returns the key bytes that matched the header while the password is
 * unchanged, so that form is also used for saving.
 */
#include "records/TdyRecords.h"

#include "platform/Interaction.h"
#include "platform/Text8Bit.h"
#include "records/StringCipher.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tarvio {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void showCannotOpen(const QString &fileName)
{
    ShowErrorBox(fileName + QStringLiteral(" Fehler: Kann diese Datei nicht öffnen."));
}

} // namespace

TdyRecords::TdyRecords(QString fileName)
    : FileName(std::move(fileName))
{
    // When the file does not exist it is created empty, readable and writable by the owner only;
    // NewOnly never replaces a file that appeared in between.
    if (!FileName.isEmpty() && !QFileInfo::exists(FileName)) {
        QFile file(FileName);
        // A failure shows when the file is loaded or saved.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly))
            file.close();
    }
}

TdyRecords::~TdyRecords() = default;

bool TdyRecords::Load()
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Rows.clear();
        m_loadError = LoadError::OpenFailed;
        m_saveLocked = true;
        showCannotOpen(FileName);
        return false;
    }
    const QByteArray data = file.readAll();
    // A read error after opening is handled like a failed open.
    if (file.error() != QFileDevice::NoError) {
        Rows.clear();
        m_loadError = LoadError::OpenFailed;
        m_saveLocked = true;
        showCannotOpen(FileName);
        return false;
    }
    return loadBytes(data);
}

bool TdyRecords::loadBytes(const QByteArray &data)
{
    Rows.clear();
    m_loadError = LoadError::None;
    // Saving stays locked until the parse has run without damage.
    m_saveLocked = true;

    std::optional<StreamCipher> cipher;
    qsizetype offset = 0;
    if (Encrypted) {
        // A wrong password also clears Encrypted, so it must be set again before another attempt.
        if (!CheckPassword(data)) {
            Encrypted = false;
            m_loadError = LoadError::WrongPassword;
            return false;
        }
        cipher.emplace(rowKey());
        // The records start after the 32-byte header.
        offset = kPasswordHeaderSize;
    }

    ParsedRecords parsed = parseRecords(data, offset, cipher ? &*cipher : nullptr);
    Rows = std::move(parsed.rows);
    // BufferCount takes the count of the last complete row; with no rows it keeps its value.
    if (!Rows.isEmpty())
        BufferCount = parsed.lastCount;
    // The rows before the damage stay in Rows, but Save refuses them until keepSalvagedRows is
    // called.
    if (!parsed.complete) {
        m_loadError = LoadError::Damaged;
        return false;
    }
    m_saveLocked = false;
    return true;
}

std::optional<QByteArray> TdyRecords::fileBytes() const
{
    QByteArray out;
    if (!Encrypted) {
        if (!appendRecords(out, Rows))
            return std::nullopt;
        return out;
    }
    const QByteArray key = rowKey();
    // Enciphered output is the header for the key in use followed by the enciphered records, so a
    // file loaded with the older key bytes is written back with them.
    out = passwordHeaderForKey(key);
    StreamCipher cipher(key);
    if (!appendRecords(out, Rows, &cipher))
        return std::nullopt;
    return out;
}

bool TdyRecords::Save()
{
    m_saveError = SaveError::None;
    if (m_saveLocked) {
        m_saveError = SaveError::Locked;
        qWarning("Record file %s not saved: its last load failed", qUtf8Printable(FileName));
        return false;
    }
    const std::optional<QByteArray> bytes = fileBytes();
    if (!bytes) {
        m_saveError = SaveError::TooLarge;
        showCannotOpen(FileName);
        return false;
    }

    // Checked before the save so owner-only permissions are set only on a file this call creates.
    const bool existed = QFileInfo::exists(FileName);
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        m_saveError = SaveError::OpenFailed;
        showCannotOpen(FileName);
        return false;
    }
    if (!existed)
        file.setPermissions(kOwnerOnly);
    // A short write or a failed commit discards the temporary file, so the file on disk stays as
    // it was.
    if (file.write(*bytes) != bytes->size() || !file.commit()) {
        file.cancelWriting();
        m_saveError = SaveError::WriteFailed;
        showCannotOpen(FileName);
        return false;
    }
    // From now on, loads with this password use the same key bytes without searching the
    // candidates again.
    if (Encrypted) {
        // The file is now keyed with these bytes.
        const QByteArray key = rowKey();
        m_matchedPassword = Password;
        m_matchedKey = key;
        m_haveMatchedKey = true;
    }
    return true;
}

void TdyRecords::startNew()
{
    Rows.clear();
    ClearBuffer();
    CurrentKey.clear();
    m_saveLocked = false;
}

void TdyRecords::keepSalvagedRows()
{
    if (m_loadError == LoadError::Damaged)
        m_saveLocked = false;
}

void TdyRecords::Append()
{
    // The new row has an empty column 0, so it is not live and is not saved until Post fills it.
    Rows.append(Row{QByteArray()});
    ClearBuffer();
    CurrentKey.clear();
}

void TdyRecords::AddField(const QByteArray &text)
{
    // Worked from a cleared buffer with no key: Buffer[0] becomes "1", the key column takes that
    // text as CurrentKey, then "a" is appended, giving ["1", "1", "a"] with BufferCount 3.
    // postInto rewrites column 0 later.
    if (BufferCount < 1 || Buffer.isEmpty())
        ClearBuffer();
    Buffer.resize(BufferCount);
    Buffer[0] = QByteArray::number(BufferCount);
    if (BufferCount == 1) {
        if (CurrentKey.isEmpty())
            CurrentKey = Buffer[0];
        Buffer.append(CurrentKey);
        BufferCount = 2;
    }
    Buffer.append(text);
    ++BufferCount;
}

void TdyRecords::AddField(const QString &text)
{
    AddField(encode8Bit(text));
}

void TdyRecords::postInto(Row &row) const
{
    // A posted row always has its key, also when no field was added.
    const int count = BufferCount < 2 ? 2 : BufferCount;
    row.resize(count);
    row[0] = QByteArray::number(count);
    row[1] = CurrentKey;
    // Buffer.value gives an empty column wherever the buffer is shorter than count.
    for (int i = 2; i < count; ++i)
        row[i] = Buffer.value(i);
}

void TdyRecords::Post()
{
    // Post on an empty list creates the row it writes into.
    if (Rows.isEmpty())
        Rows.append(Row{});
    postInto(Rows.last());
}

void TdyRecords::Update(int index)
{
    if (index < 0 || index >= Rows.size())
        return;
    postInto(Rows[index]);
}

void TdyRecords::Select(int index)
{
    if (index < 0 || index >= Rows.size())
        return;
    const Row &row = Rows.at(index);
    Buffer = row;
    // The buffer takes the row's real width, so AddField after Select appends behind the row's
    // last column.
    BufferCount = static_cast<int>(row.size());
    CurrentKey = row.value(1);
}

int TdyRecords::FindKey(const QByteArray &key)
{
    // CurrentKey is set even when no row matches; postInto writes it as column 1.
    CurrentKey = key;
    for (qsizetype i = 0; i < Rows.size(); ++i) {
        const Row &row = Rows.at(i);
        if (row.size() > 1 && row.at(1) == key)
            return static_cast<int>(i);
    }
    return -1;
}

void TdyRecords::Delete(int index)
{
    if (index < 0 || index >= Rows.size())
        return;
    // The row stays in place with column 0 "0", so indexes remain valid until the next save drops
    // it.
    Rows[index] = Row{QByteArrayLiteral("0")};
    ClearBuffer();
}

bool TdyRecords::DeleteNow(int index)
{
    Delete(index);
    // Load runs only when Save succeeded; afterwards the deleted row is gone and later indexes
    // shift down by one.
    return Save() && Load();
}

void TdyRecords::ClearBuffer()
{
    Buffer = Row{QByteArray()};
    BufferCount = 1;
}

QString TdyRecords::text(int row, int column) const
{
    if (row < 0 || row >= Rows.size())
        return {};
    const Row &r = Rows.at(row);
    if (column < 0 || column >= r.size())
        return {};
    return decode8Bit(r.at(column));
}

bool TdyRecords::CheckPassword(const QByteArray &head)
{
    const std::optional<QByteArray> key = matchPasswordHeader(head, Password);
    // On no match, the remembered key and password are left as they were.
    if (!key)
        return false;
    m_matchedPassword = Password;
    m_matchedKey = *key;
    m_haveMatchedKey = true;
    return true;
}

bool TdyRecords::WritePasswordHeader(QIODevice &device) const
{
    const QByteArray header = passwordHeaderForKey(rowKey());
    return device.write(header) == header.size();
}

void TdyRecords::EncryptRow(Row &row) const
{
    StreamCipher cipher(rowKey());
    for (qsizetype i = 1; i < row.size(); ++i)
        cipher.encrypt(row[i]);
}

void TdyRecords::DecryptRow(Row &row) const
{
    StreamCipher cipher(rowKey());
    for (qsizetype i = 1; i < row.size(); ++i)
        cipher.decrypt(row[i]);
}

QByteArray TdyRecords::rowKey() const
{
    // The remembered bytes apply only while Password equals the one they matched; otherwise the
    // password is keyed as UTF-8.
    if (m_haveMatchedKey && m_matchedPassword == Password)
        return m_matchedKey;
    return Password.toUtf8();
}

} // namespace tarvio
