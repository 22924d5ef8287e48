/*
 * Checks how the program decides whether it is the default mail client. IsDefaultMailClient asks a
 * ProgramRunner, which returns a program's output or nothing. It queries xdg-settings first and
 * asks xdg-mime only when that gives no usable answer. The answer counts when it names
 * tarvio.desktop, either alone or after a dotted prefix. The first test drives a fake runner
 * through a table of answers. The second runs the real runner against shell scripts placed on a
 * private PATH.
 */
#include "profile/DefaultMailClient.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarvio;

namespace {

TEST(DefaultMailClient, AsksXdgSettingsThenXdgMime)
{
    // From the table: a non-empty xdg-settings answer decides on its own, even when xdg-mime would
    // say tarvio; a failed or blank answer falls through to xdg-mime; and "mytarvio.desktop" is
    // rejected, so a bare suffix match is not enough.
    struct Case
    {
        std::optional<QString> settingsAnswer; // none: the tool failed or is missing
        std::optional<QString> mimeAnswer;
        bool expected;
    } cases[] = {
        {QStringLiteral("tarvio.desktop\n"), std::nullopt, true},
        {QStringLiteral("org.example.Tarvio.desktop\n"), std::nullopt, true},
        {QStringLiteral("thunderbird.desktop\n"), QStringLiteral("tarvio.desktop\n"), false},
        {std::nullopt, QStringLiteral("tarvio.desktop\n"), true},
        {QStringLiteral("\n"), QStringLiteral("tarvio.desktop"), true},
        {std::nullopt, std::nullopt, false},
        {QStringLiteral("mytarvio.desktop"), std::nullopt, false},
    };
    for (const Case &c : cases) {
        QStringList calls;
        // The fake records each call as the program followed by its arguments joined with blanks,
        // then answers according to the program name.
        const ProgramRunner fake = [&](const QString &program, const QStringList &arguments) -> std::optional<QString> {
            calls << program + u' ' + arguments.join(u' ');
            return program == u"xdg-settings" ? c.settingsAnswer : c.mimeAnswer;
        };
        EXPECT_EQ(IsDefaultMailClient(fake), c.expected) << c.settingsAnswer.value_or("-").toStdString();
        // At least one call must happen, the first is always the xdg-settings query, and any
        // second call is the xdg-mime query.
        ASSERT_FALSE(calls.isEmpty());
        EXPECT_EQ(calls.first(), QStringLiteral("xdg-settings get default-url-scheme-handler mailto"));
        if (calls.size() > 1) {
            EXPECT_EQ(calls.at(1), QStringLiteral("xdg-mime query default x-scheme-handler/mailto"));
        }
    }
}

// The real runner with stand-ins for the tools on PATH; no shell is involved, so the
// arguments arrive one by one.
TEST(DefaultMailClient, RealToolsMissingOrAnswering)
{
    QTemporaryDir bin;
    const QByteArray oldPath = qgetenv("PATH");
    // The empty temporary directory becomes the only PATH entry, so neither tool can be found.
    qputenv("PATH", bin.path().toLocal8Bit());
    // With no tools, the result must be false rather than an error or a wait.
    EXPECT_FALSE(IsDefaultMailClient()) << "no tools: no answer, no hang";

    QFile script(bin.filePath(QStringLiteral("xdg-mime")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script prints only when it receives exactly these three arguments, so a pass shows they
    // arrived one by one rather than as a single string.
    script.write("#!/bin/sh\n[ \"$1\" = query ] && [ \"$2\" = default ] && [ \"$3\" = x-scheme-handler/mailto ] "
                 "&& [ $# -eq 3 ] && echo tarvio.desktop\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // echo adds a newline, so the expected value shows the trailing line break is removed.
    EXPECT_EQ(DefaultMailtoHandler(), QStringLiteral("tarvio.desktop"));
    EXPECT_TRUE(IsDefaultMailClient());
    qputenv("PATH", oldPath);
}

} // namespace
