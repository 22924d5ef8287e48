#pragma once
// The message ids already fetched from each account that leaves its mail on the server,
// so a receive run fetches only what is new. One list per account, kept in the file
// "<account>.ids" in the user data directory: one id per line, lines ended by CR LF, in
// the order the ids were added. QtCore only.
//
// Ids are bytes and compared without regard to (ASCII) case; an empty id, or one with a
// line break, is never stored. A list holds ids in their order and, beside them, a hash of
// their folded form, so lookups stay fast for lists of a hundred thousand ids.
//
// A receive run of an account:
//   SelectAccount(account, LeaveOnServer)     before fetching
//   CheckId(id) per message header            Fetch → fetch it; Skip → leave it
//   RememberId(id)                            only after the message was stored
//   SaveCurrent()                             when the account is done
// CheckId reserves a new id for the run, so a second copy of the same message on the
// server is skipped while the first is still being fetched; an id whose message never got
// stored is not remembered, and the next run fetches it again.
//
// Stored but not yet deleted. An account that does not leave its mail on the server has no
// list of ids, but a message it stored is still on the server until the deletion was
// confirmed at QUIT. Such messages are kept in the account's journal "<account>.stored"
// (transport/ids/StoredJournal.h, storedFileName()), so that a run that died before its
// QUIT does not make the next run store them a second time.
//
// Threads: used on the GUI thread only (the receive worker reaches it through its
// synchronised steps). No locks.

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tarvio {

class Profile;

// One account's list.
struct TServerId
{
    QString account;  // exact, case-sensitive key
    QString fileName; // user data directory + account + ".ids"
    QString storedFileName; // user data directory + account + ".stored" (the journal)
    bool active = false;     // the account's LeaveOnServer when the list was selected
    bool dirty = false;      // changed since the last save
    bool readFailed = false; // the file exists but could not be read: it is never written

    QByteArrayList ids;        // in the order added
    QSet<QByteArray> folded;   // the ids in folded case
    QSet<QByteArray> reserved; // ids CheckId found new in this run, not yet remembered

    bool contains(const QByteArray &id) const;
    bool add(const QByteArray &id);
    bool remove(const QByteArray &id);
    void clear();
};

class TServerIds
{
public:
    // The files lie in profile's user data directory as it is when an account is registered.
    explicit TServerIds(Profile &profile);

    enum class IdCheck {
        Fetch,          // new: fetch it and RememberId it once it is stored
        Skip,           // fetched before, or a copy already being fetched in this run
        FetchUntracked, // no list applies (no id, no list selected, or the account does
                        // not leave its mail on the server): fetch, never remember
    };

    // Appends an empty list for the account. False (nothing registered) when the account
    // is already registered or its name cannot be one file name in the data directory
    // (the account then has no list: its messages are always fetched).
    bool RegisterAccount(const QString &account);

    // Makes the account's list the current one. The list is read again: active is set from
    // leaveOnServer, and an active list is loaded from its file when that exists; an
    // inactive list is left empty and its file is neither read nor changed. Unsaved ids of
    // the list are saved first. An unknown account selects no list at all.
    // False when the account is unknown or its file could not be read (lastError).
    bool SelectAccount(const QString &account, bool leaveOnServer);

    bool hasCurrent() const { return m_current >= 0; }
    QString currentAccount() const;
    // Whether the current list is active (false without a current list).
    bool isActive() const;

    // Whether the current list holds id (without regard to case).
    bool Contains(const QByteArray &id) const;
    // The decision for a message on the server with this id; a new id is reserved for the
    // run (a second CheckId of it gives Skip).
    IdCheck CheckId(const QByteArray &id);
    // Adds id to the current list after its message was stored. False (nothing changed)
    // when there is no active current list, id is empty, has a line break, or is there.
    bool RememberId(const QByteArray &id);

    // Removes id from the named account's list and saves that list; the current list stays
    // current. Works only on an active list (leaveOnServer: the account's option now);
    // the list is read from its file first unless it is the current, loaded list. False
    // when nothing was removed or the save failed.
    bool ForgetId(const QString &account, bool leaveOnServer, const QByteArray &id);

    // Empties the account's list and deletes its file (the reset actions of the accounts
    // windows). False when the file could not be deleted.
    bool ResetAccount(const QString &account);

    // Writes the current list when it is active (an empty list gives an empty file).
    // True when nothing had to be written or the write succeeded.
    bool SaveCurrent();
    // Writes every changed list; a list that became empty deletes its file.
    bool SaveAll();
    // SaveAll, then forgets every registered list (before the accounts are loaded again).
    // The lists are forgotten also when a save failed.
    bool SaveAllAndClear();

    // The ids of a registered account's list as they are in memory (empty when unknown).
    QByteArrayList ids(const QString &account) const;
    // The file of a registered account (empty when unknown).
    QString fileName(const QString &account) const;
    // The journal of the messages stored from a registered account whose deletion on the
    // server is not confirmed yet (empty when unknown).
    QString storedFileName(const QString &account) const;
    QStringList accounts() const;

    QString lastError() const { return m_lastError; }

private:
    int find(const QString &account) const;
    bool load(TServerId &list, bool leaveOnServer);
    bool save(TServerId &list, bool deleteWhenEmpty);

    Profile &m_profile;
    QList<TServerId> m_lists;
    int m_current = -1;
    QString m_lastError;
};

// Whether id can be stored: not empty and without CR or LF.
bool isStorableMessageId(const QByteArray &id);

} // namespace tarvio
