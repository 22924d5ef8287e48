#pragma once
// A settings file with the semantics of Windows profile files: sections and keys are
// matched without regard to case, values are kept as written (surrounding blanks and one
// pair of enclosing quotes are dropped on reading), booleans are "1"/"0". Every write goes
// through to the disk at once as an atomic rewrite; a Batch defers the rewrite to its end.

#include <QList>
#include <QString>
#include <QStringList>

namespace tarvio {

class IniFile
{
public:
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }

    // Reads the file again. A missing file gives an empty table and succeeds; a file that
    // exists but cannot be read fails and keeps the table as it was. While the last read
    // failed, every write is refused: the file is never replaced by a partial table.
    bool reload();
    bool isReadable() const { return !m_readFailed; }

    QString readString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // A value that is not a whole number gives the default.
    int readInt(const QString &section, const QString &key, int defaultValue) const;
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;

    // Writes return false when the value cannot be stored (a section or key that is
    // empty or holds a line break or "=", a value with CR, LF or NUL) or when the file
    // cannot be written; the table is unchanged in the first case.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInt(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value);

    bool deleteKey(const QString &section, const QString &key);
    bool eraseSection(const QString &section);

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    // Writes the table now (also when nothing changed since the last write).
    bool flush();

    // Collects the writes of a scope into one rewrite of the file.
    class Batch
    {
    public:
        explicit Batch(IniFile &file) : m_file(file) { ++m_file.m_batchDepth; }
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        IniFile &m_file;
    };

    static bool isStorableValue(const QString &value);

private:
    struct Entry
    {
        QString key;   // empty for a line that is not "key=value" (kept as it stood)
        QString value; // the raw text after "=", or the whole line
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };

    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    static const Entry *findEntry(const Section &section, const QString &key);
    bool changed();
    void parse(const QByteArray &bytes);
    QByteArray serialize() const;

    QString m_path;
    QList<Section> m_sections;
    int m_batchDepth = 0;
    bool m_readFailed = false;
    bool m_dirty = false;
};

} // namespace tarvio
