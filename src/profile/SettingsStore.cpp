/*
 * Maps typed settings to the text of INI keys and back. Ints and bools are stored as decimals (hex
 * is read too), date-times as local ISO text (the German short form is read too), byte arrays as
 * upper-case hex, and strings as they are, quoted when needed. ReadIniValue chooses the conversion
 * from the type of the default, so the default both sets the type and stands in for a missing or
 * unreadable value. SettingsStore binds these functions to one file and maps each section enum to
 * a section name, with the User section named after the user.
 */
#include "profile/SettingsStore.h"

#include <QRegularExpression>

namespace tarvio {

namespace {

bool needsQuotes(const QString &value)
{
    // A value with leading or trailing white space needs quotes; so does one already wrapped in a
    // matching pair, such as 'abc', which is then wrapped in one more pair.
    if (value.trimmed() != value)
        return true;
    if (value.size() >= 2) {
        const QChar first = value.front();
        return (first == u'"' || first == u'\'') && value.back() == first;
    }
    return false;
}

std::optional<int> textToInt(const QString &text)
{
    bool ok = false;
    // "0x1F" and "0X1f" both give 31. Any other text is read as a decimal, and text that is not a
    // number gives none.
    const int value = text.startsWith(u"0x", Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

QString BytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

std::optional<QByteArray> HexToBytes(const QString &text)
{
    // Odd lengths and non-hex characters are rejected up front, so fromHex never skips a character
    // silently. An empty text gives an empty array.
    if (text.size() % 2 != 0)
        return std::nullopt;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool digit = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!digit)
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

QString DateTimeToText(const QDateTime &value)
{
    // The text is in local time without a zone, and milliseconds are dropped.
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

std::optional<QDateTime> TextToDateTime(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;

    // The German short form of older profiles: d.m.yyyy with an optional h:mm[:ss].
    static const QRegularExpression german(QStringLiteral(
        R"(^(\d{1,2})\.(\d{1,2})\.(\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?$)"));
    const QRegularExpressionMatch m = german.match(text);
    if (m.hasMatch()) {
        // The day comes first: captures 1, 2 and 3 are day, month and year. An impossible day,
        // such as 31 in a 30-day month, makes the date invalid and gives none.
        const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        QTime time(0, 0);
        if (m.hasCaptured(4))
            time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        return QDateTime(date, time);
    }

    // ISO 8601; only digits, "-", ":", ".", "T", "Z", "+" and a blank before the time.
    static const QRegularExpression iso(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?)(Z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const QRegularExpressionMatch im = iso.match(text);
    if (!im.hasMatch())
        return std::nullopt;
    // A date without a time gives the start of that day in local time.
    if (!im.hasCaptured(2)) {
        const QDate date = QDate::fromString(im.captured(1), Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        return date.startOfDay();
    }
    // A comma before the fraction becomes a dot, and the zone is appended. A value with an offset
    // is converted to local time, while one without is taken as local.
    const QString normal = im.captured(1) + u'T' + im.captured(2).replace(u',', u'.') + im.captured(3);
    const QDateTime value = QDateTime::fromString(normal, Qt::ISODate);
    if (!value.isValid())
        return std::nullopt;
    return value.toLocalTime();
}

QVariant ReadIniValue(const IniFile &file, const QString &section, const QString &key, const QVariant &defaultValue)
{
    // A missing key returns the default without reading the key. An existing key whose text does
    // not convert also returns the default.
    if (!file.valueExists(section, key))
        return defaultValue;
    const QString text = file.readString(section, key);
    switch (defaultValue.typeId()) {
    case QMetaType::Int:
        if (const auto value = textToInt(text))
            return *value;
        return defaultValue;
    case QMetaType::Bool:
        // Bools are read as numbers, so any nonzero number is true, and text such as "true" gives
        // the default.
        if (const auto value = textToInt(text))
            return *value != 0;
        return defaultValue;
    case QMetaType::QString:
        return text;
    case QMetaType::QDateTime:
        if (const auto value = TextToDateTime(text))
            return *value;
        return defaultValue;
    case QMetaType::QByteArray:
        if (const auto value = HexToBytes(text))
            return *value;
        return defaultValue;
    // Any other type, such as a double or an invalid QVariant, always gives the default.
    default:
        return defaultValue;
    }
}

bool WriteIniValue(IniFile &file, const QString &section, const QString &key, const QVariant &value, bool *changed)
{
    if (changed)
        *changed = false;
    QString text;
    switch (value.typeId()) {
    case QMetaType::Int:
        text = QString::number(value.toInt());
        break;
    case QMetaType::Bool:
        text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        break;
    case QMetaType::QString:
        text = value.toString();
        // A string that IniFile::isStorableValue rejects is not written, and false is returned.
        if (!IniFile::isStorableValue(text))
            return false;
        break;
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        // An invalid date-time is not written, and false is returned.
        if (!dateTime.isValid())
            return false;
        text = DateTimeToText(dateTime);
        break;
    }
    case QMetaType::QByteArray:
        text = BytesToHex(value.toByteArray());
        break;
    default:
        return false;
    }
    // Unchanged values leave the file alone, also when it spells them differently.
    if (file.valueExists(section, key) && file.readString(section, key) == text)
        return true;
    // Quotes are added only after the comparison, so only the text actually written carries them.
    if (needsQuotes(text))
        text = u'"' + text + u'"';
    if (!file.writeString(section, key, text))
        return false;
    // *changed becomes true only after a successful write.
    if (changed)
        *changed = true;
    return true;
}

SettingsStore::SettingsStore(const QString &path, const QString &userName)
    : m_file(path)
    , m_userSection(userName)
{
}

QString SettingsStore::sectionName(SettingsSection section) const
{
    switch (section) {
    case SettingsSection::User:
        return m_userSection;
    case SettingsSection::Backup:
        return QStringLiteral("Backup");
    case SettingsSection::News:
        return QStringLiteral("News");
    case SettingsSection::Spell:
        return QStringLiteral("Spell");
    case SettingsSection::Font:
        return QStringLiteral("Font");
    }
    // Reached only for a section value outside the listed cases; it falls back to the user's
    // section.
    return m_userSection;
}

QVariant SettingsStore::ReadValue(SettingsSection section, const QString &key, const QVariant &defaultValue) const
{
    return ReadIniValue(m_file, sectionName(section), key, defaultValue);
}

bool SettingsStore::WriteValue(SettingsSection section, const QString &key, const QVariant &value, bool *changed)
{
    if (changed)
        *changed = false;
    return WriteIniValue(m_file, sectionName(section), key, value, changed);
}

int SettingsStore::ReadSetting(const QString &key, int defaultValue) const
{
    // The int default makes the QVariant an Int, which chooses the decimal or hex conversion.
    return ReadValue(SettingsSection::User, key, defaultValue).toInt();
}

bool SettingsStore::ReadSetting(const QString &key, bool defaultValue) const
{
    return ReadValue(SettingsSection::User, key, defaultValue).toBool();
}

QString SettingsStore::ReadSetting(const QString &key, const QString &defaultValue) const
{
    return ReadValue(SettingsSection::User, key, defaultValue).toString();
}

QString SettingsStore::ReadSetting(const QString &key, const char *defaultValue) const
{
    // Without this overload a string literal would convert to bool, a standard conversion that
    // wins over the conversion to QString, and the bool overload would run.
    return ReadSetting(key, QString::fromUtf8(defaultValue));
}

QDateTime SettingsStore::ReadSetting(const QString &key, const QDateTime &defaultValue) const
{
    return ReadValue(SettingsSection::User, key, defaultValue).toDateTime();
}

QByteArray SettingsStore::ReadSetting(const QString &key, const QByteArray &defaultValue) const
{
    return ReadValue(SettingsSection::User, key, defaultValue).toByteArray();
}

bool SettingsStore::WriteSetting(const QString &key, int value)
{
    return WriteValue(SettingsSection::User, key, value);
}

bool SettingsStore::WriteSetting(const QString &key, bool value)
{
    return WriteValue(SettingsSection::User, key, value);
}

bool SettingsStore::WriteSetting(const QString &key, const QString &value)
{
    return WriteValue(SettingsSection::User, key, value);
}

bool SettingsStore::WriteSetting(const QString &key, const char *value)
{
    // This overload has the same reason: it keeps a literal from choosing the bool version.
    return WriteSetting(key, QString::fromUtf8(value));
}

bool SettingsStore::WriteSetting(const QString &key, const QDateTime &value)
{
    return WriteValue(SettingsSection::User, key, value);
}

bool SettingsStore::WriteSetting(const QString &key, const QByteArray &value)
{
    // The bytes are stored as upper-case hex.
    return WriteValue(SettingsSection::User, key, value);
}

} // namespace tarvio
