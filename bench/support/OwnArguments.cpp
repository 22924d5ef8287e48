/*
 * Parses a benchmark's own command-line options ahead of any other parser. Each builder method
 * registers an Option with its -- name, a placeholder, a phrase saying what the value needs, and a
 * setter that parses the value and stores it into the caller's variable. take then walks argv,
 * applies each match and moves the remaining arguments to the front. takeAll also rejects
 * leftovers with a usage line built from the same options. The pointers given to the builders must
 * stay valid until take runs.
 */
#include "support/OwnArguments.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <utility>

namespace tarvio::bench {

namespace {

QByteArray programName(char **argv)
{
    return QFileInfo(QFile::decodeName(argv[0])).fileName().toLocal8Bit();
}

QByteArray rangeText(int min, int max)
{
    // INT_MAX means no upper bound. Example: (1, INT_MAX) gives "a number above 0", (2, INT_MAX)
    // gives "a number of at least 2", and (1, 8) gives "a number from 1 to 8".
    if (max == INT_MAX)
        return min == 1 ? QByteArray("a number above 0") : "a number of at least " + QByteArray::number(min);
    return "a number from " + QByteArray::number(min) + " to " + QByteArray::number(max);
}

} // namespace

OwnArguments &OwnArguments::add(Option option)
{
    // Stored names include the leading --, which take compares against and the messages print.
    option.name.prepend("--");
    m_options.push_back(std::move(option));
    return *this;
}

OwnArguments &OwnArguments::number(const char *name, const char *placeholder, int *value, int min, int max)
{
    return add({name, placeholder, rangeText(min, max), [value, min, max](const QByteArray &text) {
                    bool ok = false;
                    const int number = text.toInt(&ok);
                    // Out-of-range or non-numeric text leaves *value unchanged and fails.
                    if (!ok || number < min || number > max)
                        return false;
                    *value = number;
                    return true;
                }});
}

OwnArguments &OwnArguments::number(const char *name, const char *placeholder, quint64 *value)
{
    return add({name, placeholder, "a whole number", [value](const QByteArray &text) {
                    bool ok = false;
                    const quint64 number = text.toULongLong(&ok);
                    if (ok)
                        *value = number;
                    return ok;
                }});
}

OwnArguments &OwnArguments::text(const char *name, const char *placeholder, QString *value)
{
    return add({name, placeholder, "a value", [value](const QByteArray &text) {
                    *value = QString::fromLocal8Bit(text);
                    // *value is written even when the text is empty, but an empty value still
                    // fails.
                    return !text.isEmpty();
                }});
}

OwnArguments &OwnArguments::flag(const char *name, bool *value, bool set)
{
    return add({name, QByteArray(), QByteArray(), [value, set](const QByteArray &) {
                    *value = set;
                    return true;
                }});
}

bool OwnArguments::take(int &argc, char **argv) const
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const Option *match = nullptr;
        QByteArray value;
        for (const Option &option : m_options) {
            // Options with a placeholder match only the one-word --name=value form, while flags
            // must match exactly; the first registered match wins.
            if (option.placeholder.isEmpty() ? arg == option.name
                                             : arg.startsWith(option.name + '=')) {
                match = &option;
                // For a flag this mid starts past the end and gives an empty value, which flag
                // setters ignore.
                value = arg.mid(option.name.size() + 1);
                break;
            }
        }
        if (!match) {
            // Unmatched arguments move down over the taken ones in their order; argv[0] stays in
            // place because kept starts at 1.
            argv[kept++] = argv[i];
            continue;
        }
        // A rejected value stops parsing at once and prints what the option needs.
        if (!match->set(value)) {
            std::fprintf(stderr, "%s: %s needs %s\n", programName(argv).constData(), match->name.constData(),
                         match->needs.constData());
            return false;
        }
    }
    argc = kept;
    return true;
}

bool OwnArguments::takeAll(int &argc, char **argv) const
{
    if (!take(argc, argv))
        return false;
    // Only the program name being left means every argument was one of ours.
    if (argc == 1)
        return true;
    std::fprintf(stderr, "usage: %s %s\n", programName(argv).constData(), usage().constData());
    return false;
}

QByteArray OwnArguments::usage() const
{
    QByteArrayList words;
    for (const Option &option : m_options)
        words << '[' + option.name + (option.placeholder.isEmpty() ? QByteArray() : '=' + option.placeholder) + ']';
    return words.join(' ');
}

} // namespace tarvio::bench
