/*
 * Keeps an INI file in memory as ordered sections of ordered entries and writes the whole file
 * back after each change. The constructor reads the file through reload and parse. Lookups of
 * sections and keys ignore case, and lines that are not key=value pairs stay as keyless entries so
 * that a rewrite keeps them. Every successful write goes through changed, which flushes at once
 * or, while a Batch is open, only marks the model dirty until the outermost Batch ends. A file
 * that exists but could not be read blocks all writes, so the model never replaces content it did
 * not load.
 */
#include "platform/IniFile.h"

#include "platform/Text8Bit.h"

#include <QFile>
#include <QSaveFile>

namespace tarvio {

namespace {

bool isStorableName(const QString &name)
{
    // Blank names, line breaks, NUL and the characters "=", "[" and "]" are refused because they
    // would read back as a different line; e.g. the key "a=b" would return as the key "a".
    if (name.trimmed().isEmpty())
        return false;
    for (QChar c : name) {
        if (c == u'\r' || c == u'\n' || c == QChar(0) || c == u'=' || c == u'[' || c == u']')
            return false;
    }
    return true;
}

QString unquote(QString value)
{
    // Surrounding blanks go first, then one pair of matching quotes, e.g. a stored ' "x y" ' reads
    // as "x y"; a lone quote is kept.
    value = value.trimmed();
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
    reload();
}

IniFile::Batch::~Batch()
{
    // Batches nest; only the outermost one writes, and only when something changed.
    if (--m_file.m_batchDepth == 0 && m_file.m_dirty)
        m_file.flush();
}

bool IniFile::isStorableValue(const QString &value)
{
    for (QChar c : value) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return false;
    }
    return true;
}

bool IniFile::reload()
{
    QFile file(m_path);
    // A missing file counts as an empty model, not an error, so the first write creates it.
    if (!file.exists()) {
        m_sections.clear();
        m_readFailed = false;
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        // The previous model is kept, but writes are refused until a later reload succeeds.
        m_readFailed = true;
        return false;
    }
    parse(file.readAll());
    m_readFailed = false;
    return true;
}

void IniFile::parse(const QByteArray &bytes)
{
    m_sections.clear();
    Section *current = nullptr;
    // decode8Bit turns the bytes into text; serialize uses encode8Bit for the reverse.
    const QString text = decode8Bit(bytes);
    const auto lines = QStringView(text).split(u'\n');
    for (QStringView rawLine : lines) {
        // Handles CRLF line ends; empty lines are dropped, and serialize later writes its own
        // blank lines between sections.
        if (rawLine.endsWith(u'\r'))
            rawLine.chop(1);
        const QStringView line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // A header without "]" takes the rest of the line as its name, and "[ Mail ]" names
            // "Mail".
            const QString name = (close > 0 ? line.mid(1, close - 1) : line.mid(1)).trimmed().toString();
            // A repeated header, in any case, continues the first section of that name.
            current = findSection(name);
            if (!current) {
                m_sections.append(Section{name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        if (!current) {
            // Lines before the first section cannot be read by key; keep them anyway.
            m_sections.append(Section{QString(), {}});
            current = &m_sections.back();
        }
        const qsizetype eq = line.indexOf(u'=');
        // Comments, lines without "=" and lines starting with "=" are kept word for word,
        // untrimmed, as keyless entries.
        if (eq <= 0 || line.startsWith(u';')) {
            current->entries.append(Entry{QString(), rawLine.toString()});
            continue;
        }
        const QString key = line.left(eq).trimmed().toString();
        const Entry *existing = findEntry(*current, key);
        if (existing)
            continue; // the first of two equal keys wins, as on Windows
        // The value is the untrimmed rest after "=", e.g. "Port = 110" stores " 110"; unquote
        // trims it on reading.
        current->entries.append(Entry{key, line.mid(eq + 1).toString()});
    }
}

QByteArray IniFile::serialize() const
{
    QString out;
    bool first = true;
    for (const Section &section : m_sections) {
        // The unnamed section of leading lines gets no header, and each section after the first is
        // preceded by a blank line.
        if (!section.name.isEmpty()) {
            if (!first)
                out += u'\n';
            out += u'[' + section.name + QStringLiteral("]\n");
        }
        first = false;
        for (const Entry &entry : section.entries) {
            if (entry.key.isEmpty())
                out += entry.value + u'\n';
            else
                out += entry.key + u'=' + entry.value + u'\n';
        }
    }
    return encode8Bit(out);
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const Section &section : m_sections) {
        if (section.name.compare(name, Qt::CaseInsensitive) == 0)
            return &section;
    }
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    // Reuses the const search and returns a writable pointer into m_sections.
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

const IniFile::Entry *IniFile::findEntry(const Section &section, const QString &key)
{
    for (const Entry &entry : section.entries) {
        if (!entry.key.isEmpty() && entry.key.compare(key, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Section *s = findSection(section);
    if (!s)
        return defaultValue;
    const Entry *e = findEntry(*s, key);
    return e ? unquote(e->value) : defaultValue;
}

int IniFile::readInt(const QString &section, const QString &key, int defaultValue) const
{
    const QString text = readString(section, key, QString());
    bool ok = false;
    // A "0x" prefix, in either case, reads as hexadecimal, e.g. "0x1F" gives 31; a missing key
    // reads as empty text and yields the default.
    const int value = text.startsWith(u"0x", Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok);
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Any nonzero number is true; text that is not a number gives the default.
    return readInt(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // Names and values that would not survive a write and a re-read are refused without changing
    // the model.
    if (m_readFailed || !isStorableName(section) || !isStorableName(key) || !isStorableValue(value))
        return false;
    Section *s = findSection(section);
    if (!s) {
        m_sections.append(Section{section, {}});
        s = &m_sections.back();
    }
    Entry *e = const_cast<Entry *>(findEntry(*s, key));
    if (e) {
        // The write is skipped only when the stored text equals value and also reads back as
        // value; e.g. a stored " 110" is replaced by "110".
        if (e->value == value && unquote(e->value) == value)
            return true;
        e->value = value;
    } else {
        s->entries.append(Entry{key, value});
    }
    // Returns the result of the flush, or true inside a batch.
    return changed();
}

bool IniFile::writeInt(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    if (m_readFailed)
        return false;
    Section *s = findSection(section);
    // A missing section or key counts as success, with no write.
    if (!s)
        return true;
    for (qsizetype i = 0; i < s->entries.size(); ++i) {
        if (!s->entries[i].key.isEmpty() && s->entries[i].key.compare(key, Qt::CaseInsensitive) == 0) {
            // Only the first match is removed; neither parse nor writeString keeps a second entry
            // with an equal key.
            s->entries.removeAt(i);
            return changed();
        }
    }
    return true;
}

bool IniFile::eraseSection(const QString &section)
{
    if (m_readFailed)
        return false;
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].name.compare(section, Qt::CaseInsensitive) == 0) {
            m_sections.removeAt(i);
            return changed();
        }
    }
    return true;
}

bool IniFile::sectionExists(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    return s && findEntry(*s, key);
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section &section : m_sections) {
        // The unnamed section holding the lines before the first header is not listed.
        if (!section.name.isEmpty())
            names << section.name;
    }
    return names;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList names;
    if (const Section *s = findSection(section)) {
        for (const Entry &entry : s->entries) {
            if (!entry.key.isEmpty())
                names << entry.key;
        }
    }
    return names;
}

bool IniFile::changed()
{
    m_dirty = true;
    if (m_batchDepth > 0)
        return true;
    return flush();
}

bool IniFile::flush()
{
    if (m_readFailed)
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place, and m_dirty stays true for the next flush.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The file is readable and writable by its owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(serialize());
    if (!file.commit())
        return false;
    m_dirty = false;
    return true;
}

} // namespace tarvio
