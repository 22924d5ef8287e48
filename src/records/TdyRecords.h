#pragma once
// A record file held in memory: a table of rows of 8-bit strings, built through an edit
// buffer, found by key and written back whole; optionally enciphered with a password.
// The same class serves the users list, accounts, rules, signatures, text blocks and the
// address book, and the user switcher.
//
// Row layout: column 0 = the number of columns as decimal text (memory only; below 1 marks
// a deleted row), column 1 = the key, columns 2.. = data. The bytes are as in the file;
// text() decodes them as 8-bit text.
//
// Writers: set Encrypted/Password if needed; for each row Append, set CurrentKey, AddField
// per data column, Post; then Save. Readers: set Encrypted/Password, Load, then walk Rows.
//
// Protection against losing a file:
// - Save writes aside and renames (QSaveFile): a save that fails leaves the file as it was.
// - After a Load that failed (the file could not be read, the password is wrong, or the
//   file is damaged) Save refuses to write, so that an empty or partial table never
//   replaces the file. The lock ends with a Load that succeeds, with startNew() (the
//   caller rebuilds the file from nothing) or with keepSalvagedRows() (the caller accepts
//   the rows read before the damage as the new content).
// - Rows in memory are always plaintext, also after saving an enciphered file.

#include "records/RecordFormat.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QIODevice;

namespace tarvio {

class TdyRecords
{
public:
    using Row = RecordRow;

    enum class LoadError { None, OpenFailed, WrongPassword, Damaged };
    enum class SaveError { None, Locked, OpenFailed, WriteFailed, TooLarge };

    // Creates an empty file (owner-only) when none exists; nothing is read yet.
    explicit TdyRecords(QString fileName);
    ~TdyRecords();
    TdyRecords(const TdyRecords &) = delete;
    TdyRecords &operator=(const TdyRecords &) = delete;

    QString FileName;
    QList<Row> Rows;
    Row Buffer;
    int BufferCount = 0;
    QByteArray CurrentKey;
    bool Encrypted = false; // set before Load/Save; Load clears it when the password is wrong
    QString Password;

    int RowCount() const { return static_cast<int>(Rows.size()); }

    // Reads the file into the table. False when the file cannot be opened (an error box is
    // shown; no rows), the password is wrong (Encrypted cleared, no rows) or the file is
    // damaged (the rows are the complete records before the damage). lastError() tells
    // which. BufferCount is left at the count of the last record read.
    bool Load();
    // Reads the table from the bytes of a whole file, as Load does after opening it.
    bool loadBytes(const QByteArray &data);
    LoadError lastError() const { return m_loadError; }

    // Writes the table (only rows whose column 0 is 1 or more; the count written is the
    // row's number of columns), with the password header first when Encrypted. False when
    // Save is locked (see above) or the file cannot be written (an error box is shown);
    // the file is then unchanged.
    bool Save();
    // The bytes Save writes; none when a record is too large for the format.
    std::optional<QByteArray> fileBytes() const;
    SaveError lastSaveError() const { return m_saveError; }

    // Save is locked after a failed Load.
    bool saveLocked() const { return m_saveLocked; }
    // Empties table and buffer and ends the lock: the next Save writes what the caller builds.
    void startNew();
    // Ends the lock after a Load that found damage; the next Save writes the rows as they are.
    void keepSalvagedRows();

    // Edit buffer and rows.
    // Append: a new, not yet posted row at the end (it is not written until posted);
    // the buffer is cleared and CurrentKey emptied.
    void Append();
    // AddField: the next data column of the buffer. Before the first one the key column is
    // filled from CurrentKey, which becomes "1" when it is empty.
    void AddField(const QByteArray &text);
    void AddField(const QString &text); // its 8-bit form
    void AddField(const char *text) { AddField(QByteArray(text)); }
    // Post: the buffer into the last row (a new row when the table is empty); Update: into
    // row index. Column 0 = BufferCount, column 1 = CurrentKey, then the data columns; a
    // row always gets its key column, also when no field was added.
    void Post();
    void Update(int index);
    // Select: row index into the buffer (BufferCount, CurrentKey, data columns).
    void Select(int index);
    // The first row whose key equals key exactly, or -1; sets CurrentKey.
    int FindKey(const QByteArray &key);
    // Marks the row deleted (column 0 = "0"); it is not written by the next Save.
    void Delete(int index);
    // Delete, Save and Load: the row is gone from file and table. False when either fails.
    bool DeleteNow(int index);
    void ClearBuffer();

    // Column of a row as text; empty when out of range.
    QString text(int row, int column) const;

    // Password header. CheckPassword compares the first 32 bytes of head with the header of
    // Password (its UTF-8 bytes, then its Windows-1252 bytes); on a match the matching
    // bytes key the rows of this file. WritePasswordHeader writes the header for the key
    // the rows are saved with.
    bool CheckPassword(const QByteArray &head);
    bool WritePasswordHeader(QIODevice &device) const;

    // Enciphers or deciphers the strings of a row (columns 1 ..) as one stream with the
    // current password key.
    void EncryptRow(Row &row) const;
    void DecryptRow(Row &row) const;

private:
    // The password bytes the rows are keyed with: those that matched at Load while Password
    // is unchanged (an older file may be keyed with Windows-1252 bytes), else UTF-8.
    QByteArray rowKey() const;
    void postInto(Row &row) const;

    LoadError m_loadError = LoadError::None;
    SaveError m_saveError = SaveError::None;
    bool m_saveLocked = false;
    QString m_matchedPassword;
    QByteArray m_matchedKey;
    bool m_haveMatchedKey = false;
};

} // namespace tarvio
