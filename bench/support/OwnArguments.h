#pragma once
// A benchmark's own arguments ("--name=VALUE" and "--flag"): registered with where their
// values go, taken out of argv before Google Benchmark sees the rest (or, for a plain
// executable, with nothing allowed to be left), and the usage line made from them (QtCore).
//
//   OwnArguments own;
//   own.number("messages", "N", &count).number("seed", "S", &seed).flag("phases", &phases);
//   if (!own.take(argc, argv))
//       return 2;

#include <QByteArray>
#include <QString>

#include <climits>
#include <functional>
#include <vector>

namespace tarvio::bench {

class OwnArguments
{
public:
    // --name=PLACEHOLDER, a whole number from min to max.
    OwnArguments &number(const char *name, const char *placeholder, int *value, int min = 1, int max = INT_MAX);
    // --name=PLACEHOLDER, any whole number of 64 bits (a seed).
    OwnArguments &number(const char *name, const char *placeholder, quint64 *value);
    // --name=PLACEHOLDER, any text (a path, a program).
    OwnArguments &text(const char *name, const char *placeholder, QString *value);
    // --name without a value: *value becomes set.
    OwnArguments &flag(const char *name, bool *value, bool set = true);

    // Takes the arguments it knows out of argv, the others kept in their order. False when
    // a value is not allowed; what it needs is printed on standard error, after the
    // program's name.
    bool take(int &argc, char **argv) const;
    // The same for a benchmark that takes no other arguments: anything else prints the
    // usage line and gives false.
    bool takeAll(int &argc, char **argv) const;

    // "[--messages=N] [--seed=S] [--phases]": the arguments in the order they were added.
    QByteArray usage() const;

private:
    struct Option
    {
        QByteArray name;        // with the leading "--"
        QByteArray placeholder; // empty for a flag
        QByteArray needs;       // "a number above 0": what an unusable value is told
        std::function<bool(const QByteArray &)> set; // false: the value is not allowed
    };
    OwnArguments &add(Option option);

    std::vector<Option> m_options;
};

} // namespace tarvio::bench
