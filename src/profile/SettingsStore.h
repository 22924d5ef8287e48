#pragma once
// Typed values in the user's settings file "options.ini": integers as decimal text,
// booleans "1"/"0", date-times as ISO 8601 (the German short form "dd.mm.yyyy [hh:mm[:ss]]"
// of older profiles is still read), binary values as two hexadecimal digits per byte and
// strings verbatim. Reading never fails: a missing or unreadable value gives the default.

#include "platform/IniFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

namespace tarvio {

// --- value codecs

// Two upper-case hexadecimal digits per byte.
QString BytesToHex(const QByteArray &bytes);
// The bytes of a hexadecimal text (either case); none for an odd length or a non-digit.
std::optional<QByteArray> HexToBytes(const QString &text);

// A stored date-time as we write it: local time, "yyyy-MM-ddTHH:mm:ss".
QString DateTimeToText(const QDateTime &value);
// ISO 8601 (with "T" or a blank before the time, optionally with an offset) or the
// German short form; none when the text is neither or names no valid date.
std::optional<QDateTime> TextToDateTime(const QString &text);

// --- single values of a profile file

// The value of key in section, read according to the type of defaultValue (int, bool,
// QString, QDateTime, QByteArray). Any failure, or an unsupported type, gives the default.
QVariant ReadIniValue(const IniFile &file, const QString &section, const QString &key, const QVariant &defaultValue);
// Writes value by its type. False for an unsupported type, a value that cannot be stored
// (a text with CR, LF or NUL) or a write error; nothing is written then. A value equal to
// the stored one leaves the file untouched. A text that would lose blanks or quotes at its
// ends when read back is written inside quotes. changed (optional) tells whether the
// table was changed.
bool WriteIniValue(IniFile &file, const QString &section, const QString &key, const QVariant &value,
                   bool *changed = nullptr);

// --- the settings file of a user

// The sections of options.ini: the user's own (named after the user) and the groups.
enum class SettingsSection { User, Backup, News, Spell, Font };

class SettingsStore
{
public:
    // Opens (reads) the file; the user's section is named after the user.
    SettingsStore(const QString &path, const QString &userName);

    IniFile &file() { return m_file; }
    const IniFile &file() const { return m_file; }
    QString sectionName(SettingsSection section) const;
    const QString &userSection() const { return m_userSection; }

    // False when the file exists but could not be read: then every read gives its
    // default and every write is refused, so that the file is never replaced by defaults.
    bool isReadable() const { return m_file.isReadable(); }

    // The per-user section; the type of the default or value selects the access.
    int ReadSetting(const QString &key, int defaultValue) const;
    bool ReadSetting(const QString &key, bool defaultValue) const;
    QString ReadSetting(const QString &key, const QString &defaultValue) const;
    QString ReadSetting(const QString &key, const char *defaultValue) const;
    QDateTime ReadSetting(const QString &key, const QDateTime &defaultValue) const;
    QByteArray ReadSetting(const QString &key, const QByteArray &defaultValue) const;

    // False when refused (see WriteIniValue, and an unreadable file) or not written.
    bool WriteSetting(const QString &key, int value);
    bool WriteSetting(const QString &key, bool value);
    bool WriteSetting(const QString &key, const QString &value);
    bool WriteSetting(const QString &key, const char *value);
    bool WriteSetting(const QString &key, const QDateTime &value);
    bool WriteSetting(const QString &key, const QByteArray &value);

    // Any section of the file.
    QVariant ReadValue(SettingsSection section, const QString &key, const QVariant &defaultValue) const;
    bool WriteValue(SettingsSection section, const QString &key, const QVariant &value, bool *changed = nullptr);

private:
    IniFile m_file;
    QString m_userSection;
};

} // namespace tarvio
