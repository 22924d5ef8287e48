/*
 * Decides whether this program is the default mailto handler by asking XDG command-line tools
 * through an exchangeable runner and matching the answer against this program's desktop ids. The
 * runner is passed in, so callers can replace QProcess; RunProgram is the one used when none is
 * given.
 */
#include "profile/DefaultMailClient.h"

#include <QProcess>

namespace tarvio {

namespace {
constexpr int kToolTimeoutMs = 5000;
}

std::optional<QString> RunProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard input comes from the null device, so a tool that reads input gets end-of-file at
    // once instead of waiting until the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(kToolTimeoutMs))
        return std::nullopt;
    // On a timeout the process is killed and given up to one second to end before the QProcess
    // goes out of scope.
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    // Only standard output is returned, decoded in the local 8-bit encoding; standard error stays
    // in its own channel and is ignored.
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

bool IsTarvioDesktopId(const QString &desktopId)
{
    const QString id = desktopId.trimmed().toLower();
    // For example " Org.Example.TARVIO.desktop\n" is trimmed and lowered, then matches the suffix.
    // "notarvio.desktop" matches neither test, because the suffix needs the dot.
    return id == u"tarvio.desktop" || id.endsWith(u".tarvio.desktop");
}

QString DefaultMailtoHandler(const ProgramRunner &run)
{
    const QList<QPair<QString, QStringList>> queries = {
        {QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-url-scheme-handler"), QStringLiteral("mailto")}},
        {QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")}},
    };
    for (const auto &[program, arguments] : queries) {
        // An empty runner counts as no answer for every query, so the result is then empty.
        const std::optional<QString> output = run ? run(program, arguments) : std::nullopt;
        if (!output)
            continue;
        // The first line is the answer.
        const QString id = output->section(u'\n', 0, 0).trimmed();
        // An empty first line counts like a failed tool, and the next query is tried.
        if (!id.isEmpty())
            return id;
    }
    return {};
}

bool IsDefaultMailClient(const ProgramRunner &run)
{
    return IsTarvioDesktopId(DefaultMailtoHandler(run));
}

} // namespace tarvio
