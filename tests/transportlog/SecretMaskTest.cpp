// Secrets in command lines: passwords and authentication data never reach a log, every
// other line passes unchanged.

#include "transport/log/SecretMask.h"

#include <QList>

#include <gtest/gtest.h>

using namespace tarvio;

namespace {

// One step of a dialogue: a command the client sends (and what the log may show of it),
// or a reply of the server (expected empty).
struct Step
{
    // When true, the step is a server reply that only updates the mask state, and logged stays
    // empty and unused.
    bool reply;
    QByteArray line;
    QByteArray logged;
};

// A client command whose logged form differs from what was sent, e.g. "PASS ge heim" logged as
// "PASS XXX", so everything after the command word is replaced, blanks included.
Step sent(const QByteArray &line, const QByteArray &logged)
{
    return {false, line, logged};
}
// A command the log may show unchanged; it also checks that the mask leaves ordinary and already
// masked lines alone.
Step same(const QByteArray &line)
{
    return {false, line, line};
}
Step reply(const QByteArray &line)
{
    return {true, line, {}};
}

TEST(SecretMaskTest, DialoguesShowNoSecret)
{
    struct Case
    {
        const char *what;
        QList<Step> steps;
    };
    // Each case is a whole dialogue and not a single line, because a reply can make the next bare
    // line secret. In "SMTP AUTH LOGIN" the line "YW5uYQ==" is masked only because a 334 reply
    // came before it; in the last case a bare AUTH lists mechanisms and leaves the following USER
    // line visible.
    const QList<Case> cases = {
        {"POP3 USER and PASS",
         {same("USER anna\r\n"), reply("+OK"), sent("PASS ge heim\r\n", "PASS XXX\r\n"), reply("+OK"),
          same("STAT\r\n")}},
        {"command words in any case, line without CR LF",
         {sent("pass geheim", "pass XXX"), sent("Apop anna c4c9334bac560ecc979e58001b3e22fb", "Apop anna XXX")}},
        {"masking a masked line changes nothing", {same("PASS XXX\r\n"), same("AUTH PLAIN XXX\r\n")}},
        {"SMTP AUTH LOGIN",
         {same("EHLO rechner\r\n"), reply("250 AUTH LOGIN PLAIN"), same("AUTH LOGIN\r\n"), reply("334 VXNlcm5hbWU6"),
          sent("YW5uYQ==\r\n", "XXX\r\n"), reply("334 UGFzc3dvcmQ6"), sent("Z2VoZWlt\r\n", "XXX\r\n"),
          reply("235 2.7.0 Authentication successful"), same("MAIL FROM:<anna@example.org>\r\n")}},
        {"AUTH LOGIN with the user name in the command",
         {sent("AUTH LOGIN YW5uYQ==\r\n", "AUTH LOGIN XXX\r\n"), reply("334 UGFzc3dvcmQ6"),
          sent("Z2VoZWlt\r\n", "XXX\r\n"), reply("235 ok"), same("QUIT\r\n")}},
        {"AUTH PLAIN with an initial response",
         {sent("AUTH PLAIN AGFubmEAZ2VoZWlt\r\n", "AUTH PLAIN XXX\r\n"), reply("235 ok"), same("MAIL FROM:<a@b.c>\r\n")}},
        {"AUTH PLAIN after an empty challenge",
         {same("AUTH PLAIN\r\n"), reply("334 "), sent("AGFubmEAZ2VoZWlt\r\n", "XXX\r\n"), reply("235 ok"),
          same("RSET\r\n")}},
        {"a refused login ends the secret part",
         {same("AUTH LOGIN\r\n"), reply("334 VXNlcm5hbWU6"), sent("YW5uYQ==\r\n", "XXX\r\n"),
          reply("334 UGFzc3dvcmQ6"), sent("ZmFsc2No\r\n", "XXX\r\n"), reply("535 5.7.8 Error"), same("QUIT\r\n")}},
        {"POP3 SASL continuation",
         {same("AUTH PLAIN\r\n"), reply("+ "), sent("AGFubmEAZ2VoZWlt\r\n", "XXX\r\n"), reply("+OK Logged in."),
          same("STAT\r\n")}},
        {"POP3 AUTH without a mechanism only lists them", {same("AUTH\r\n"), same("USER anna\r\n")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts false for every dialogue, so each case begins outside an authentication exchange.
        // The same flag goes to both calls below, so a reply's effect decides how the next command
        // is masked.
        bool nextIsSecret = false;
        for (const Step &step : c.steps) {
            if (step.reply) {
                // Replies have no log expectation here; they only move the flag, e.g. "334 ..." or
                // "+ " opens the secret part and "235"/"535" close it again.
                noteServerReply(step.line, nextIsSecret);
                continue;
            }
            // The raw command is streamed into the failure message so a mismatch names the line
            // that broke.
            EXPECT_EQ(maskSecretCommand(step.line, nextIsSecret), step.logged) << step.line.toStdString();
        }
    }
}

} // namespace
