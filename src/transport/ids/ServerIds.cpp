/*
 * Keeps, for each registered account, the message ids already fetched and saves them to that
 * account's ".ids" file. A TServerId list holds the ids in insertion order plus a set of their
 * folded forms for lookup, and a set of ids reserved during the current run. TServerIds owns the
 * lists and remembers which one is current. SelectAccount loads a list, CheckId reserves new ids,
 * RememberId turns a reservation into a stored id, and the save functions write the lists back. A
 * list whose file could not be read is never written over.
 */
#include "transport/ids/ServerIds.h"

#include "platform/SafePath.h"
#include "profile/Profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tarvio {

namespace {

// Local translation helper with "ServerIds" as its context.
QString tr(const char *text)
{
    return QCoreApplication::translate("ServerIds", text);
}

// Message ids compare without regard to case; only ASCII letters fold (ids are ASCII by
// their syntax, other bytes compare as they are).
QByteArray fold(const QByteArray &id)
{
    return id.toLower();
}

} // namespace

bool isStorableMessageId(const QByteArray &id)
{
    return !id.isEmpty() && !id.contains('\r') && !id.contains('\n');
}

// --- TServerId

bool TServerId::contains(const QByteArray &id) const
{
    return folded.contains(fold(id));
}

// Deduplicates by folded form while keeping the spelling first added: after "<A@x>", adding
// "<a@X>" returns false and ids keeps "<A@x>".
bool TServerId::add(const QByteArray &id)
{
    if (!isStorableMessageId(id))
        return false;
    const QByteArray key = fold(id);
    if (folded.contains(key))
        return false;
    folded.insert(key);
    ids.append(id);
    return true;
}

// add keeps one id per folded form, so at most one entry of ids matches and the loop stops at it.
bool TServerId::remove(const QByteArray &id)
{
    const QByteArray key = fold(id);
    if (!folded.remove(key))
        return false;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (fold(ids[i]) == key) {
            ids.removeAt(i);
            break;
        }
    }
    return true;
}

void TServerId::clear()
{
    ids.clear();
    folded.clear();
}

// --- TServerIds

TServerIds::TServerIds(Profile &profile)
    : m_profile(profile)
{
}

// Linear search with exact, case-sensitive comparison; -1 when the account is not registered.
int TServerIds::find(const QString &account) const
{
    for (int i = 0; i < m_lists.size(); ++i) {
        if (m_lists[i].account == account)
            return i;
    }
    return -1;
}

bool TServerIds::RegisterAccount(const QString &account)
{
    const QString name = account + QStringLiteral(".ids");
    const QString dir = m_profile.UserDataPath();
    const QString path = pathInside(dir, name);
    // A name that would have to be changed to become a file name could share its file with
    // another account: such an account gets no list.
    if (account.isEmpty() || safePathComponent(name) != name || !isInsideDirectory(dir, path) || find(account) >= 0)
        return false;
    TServerId list;
    list.account = account;
    list.fileName = path;
    // The journal's path is derived the same way next to the ids file, but its name is not checked
    // separately.
    list.storedFileName = pathInside(dir, account + QStringLiteral(".stored"));
    m_lists.append(std::move(list));
    return true;
}

bool TServerIds::load(TServerId &list, bool leaveOnServer)
{
    // Ids remembered but not yet saved are kept.
    if (list.dirty && list.active && !list.readFailed && !save(list, false))
        return false;
    // The list is emptied before reading, so a reload never mixes old ids with the file's.
    list.clear();
    list.active = leaveOnServer;
    list.dirty = false;
    list.readFailed = false;
    // An inactive list, or an active one whose file does not exist yet, stays empty and counts as
    // loaded.
    if (!list.active || !QFileInfo::exists(list.fileName))
        return true;
    QFile file(list.fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        list.readFailed = true;
        m_lastError = tr("Die Datei %1 kann nicht gelesen werden: %2").arg(list.fileName, file.errorString());
        return false;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        // Partial content is dropped on a read error, and readFailed keeps save from overwriting
        // the file.
        list.clear();
        list.readFailed = true;
        m_lastError = tr("Die Datei %1 kann nicht gelesen werden: %2").arg(list.fileName, file.errorString());
        return false;
    }
    // Splits on LF and removes a CR before it; empty lines are skipped and a last line without LF
    // still counts. "a\r\n\r\nb" gives "a" and "b". add drops duplicates.
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        qsizetype stop = end;
        if (stop > start && content[stop - 1] == '\r')
            --stop;
        if (stop > start)
            list.add(content.mid(start, stop - start));
        start = end + 1;
    }
    return true;
}

bool TServerIds::save(TServerId &list, bool deleteWhenEmpty)
{
    // A list that was never read fully would replace the file's ids with a partial set, so writing
    // is refused.
    if (list.readFailed) {
        m_lastError = tr("Die Datei %1 wird nicht überschrieben, weil sie nicht gelesen werden konnte.").arg(list.fileName);
        return false;
    }
    if (list.ids.isEmpty() && deleteWhenEmpty) {
        if (QFileInfo::exists(list.fileName) && !QFile::remove(list.fileName)) {
            m_lastError = tr("Die Datei %1 kann nicht gelöscht werden.").arg(list.fileName);
            return false;
        }
        list.dirty = false;
        return true;
    }
    const QString dir = QFileInfo(list.fileName).absolutePath();
    // Owner-only permissions are set only on a directory this call created.
    if (!QFileInfo::exists(dir) && QDir().mkpath(dir))
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Each id takes its length plus 2 bytes for CR LF, so the buffer is reserved once.
    qsizetype size = 0;
    for (const QByteArray &id : std::as_const(list.ids))
        size += id.size() + 2;
    QByteArray content;
    content.reserve(size);
    for (const QByteArray &id : std::as_const(list.ids)) {
        content += id;
        content += "\r\n";
    }
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the previous file intact.
    QSaveFile file(list.fileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(content);
        if (file.commit()) {
            list.dirty = false;
            return true;
        }
    }
    m_lastError = tr("Die Datei %1 kann nicht geschrieben werden: %2").arg(list.fileName, file.errorString());
    return false;
}

bool TServerIds::SelectAccount(const QString &account, bool leaveOnServer)
{
    // An unknown account also clears the current list, since m_current becomes -1.
    m_current = find(account);
    if (m_current < 0) {
        m_lastError = tr("Das Konto %1 hat keine Liste der abgeholten Nachrichten.").arg(account);
        return false;
    }
    TServerId &list = m_lists[m_current];
    // Reservations belong to one run and are dropped when an account is selected again.
    list.reserved.clear();
    return load(list, leaveOnServer);
}

QString TServerIds::currentAccount() const
{
    return m_current >= 0 ? m_lists[m_current].account : QString();
}

bool TServerIds::isActive() const
{
    return m_current >= 0 && m_lists[m_current].active;
}

bool TServerIds::Contains(const QByteArray &id) const
{
    return m_current >= 0 && m_lists[m_current].contains(id);
}

// Example: the first CheckId of "<m1>" reserves it and gives Fetch; a second copy of "<M1>" in the
// same run gives Skip because its folded form is reserved.
TServerIds::IdCheck TServerIds::CheckId(const QByteArray &id)
{
    if (m_current < 0 || !m_lists[m_current].active || !isStorableMessageId(id))
        return IdCheck::FetchUntracked;
    TServerId &list = m_lists[m_current];
    const QByteArray key = fold(id);
    if (list.folded.contains(key) || list.reserved.contains(key))
        return IdCheck::Skip;
    list.reserved.insert(key);
    return IdCheck::Fetch;
}

bool TServerIds::RememberId(const QByteArray &id)
{
    if (m_current < 0 || !m_lists[m_current].active)
        return false;
    TServerId &list = m_lists[m_current];
    // The reservation is released before add, so it is gone even when add refuses the id.
    list.reserved.remove(fold(id));
    if (!list.add(id))
        return false;
    list.dirty = true;
    return true;
}

bool TServerIds::ForgetId(const QString &account, bool leaveOnServer, const QByteArray &id)
{
    if (!isStorableMessageId(id))
        return false;
    const int index = find(account);
    if (index < 0)
        return false;
    TServerId &list = m_lists[index];
    // The list in memory is used only when it is the current one, read without error and already
    // active under this option. Any other list is reloaded, which first saves its unsaved ids and
    // sets active from leaveOnServer.
    const bool loaded = index == m_current && list.active && leaveOnServer && !list.readFailed;
    if (!loaded && !load(list, leaveOnServer))
        return false;
    if (!list.active || !list.remove(id))
        return false;
    const bool saved = save(list, false);
    // Marked again so that the save of all lists deletes the file once the list is empty.
    list.dirty = true;
    return saved;
}

bool TServerIds::ResetAccount(const QString &account)
{
    QString path;
    const int index = find(account);
    // A registered list is emptied but stays registered with its active state unchanged.
    if (index >= 0) {
        TServerId &list = m_lists[index];
        list.clear();
        list.reserved.clear();
        list.dirty = false;
        list.readFailed = false;
        path = list.fileName;
    } else {
        const QString name = account + QStringLiteral(".ids");
        if (account.isEmpty() || safePathComponent(name) != name)
            return true; // such an account never had a file
        // An unregistered account's file path is formed the way RegisterAccount would form it, so
        // a leftover file is still deleted.
        path = pathInside(m_profile.UserDataPath(), name);
    }
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        m_lastError = tr("Die Datei %1 kann nicht gelöscht werden.").arg(path);
        return false;
    }
    return true;
}

bool TServerIds::SaveCurrent()
{
    if (m_current < 0 || !m_lists[m_current].active)
        return true;
    // deleteWhenEmpty is false here, so an empty active list is written as an empty file.
    return save(m_lists[m_current], false);
}

bool TServerIds::SaveAll()
{
    bool ok = true;
    // A failed save does not stop the others; the result reports whether any of them failed.
    for (TServerId &list : m_lists) {
        if (list.dirty && list.active && !save(list, true))
            ok = false;
    }
    return ok;
}

bool TServerIds::SaveAllAndClear()
{
    const bool ok = SaveAll();
    m_lists.clear();
    m_current = -1;
    return ok;
}

QByteArrayList TServerIds::ids(const QString &account) const
{
    const int index = find(account);
    return index >= 0 ? m_lists[index].ids : QByteArrayList();
}

QString TServerIds::fileName(const QString &account) const
{
    const int index = find(account);
    return index >= 0 ? m_lists[index].fileName : QString();
}

QString TServerIds::storedFileName(const QString &account) const
{
    const int index = find(account);
    return index >= 0 ? m_lists[index].storedFileName : QString();
}

QStringList TServerIds::accounts() const
{
    QStringList out;
    for (const TServerId &list : m_lists)
        out << list.account;
    return out;
}

} // namespace tarvio
