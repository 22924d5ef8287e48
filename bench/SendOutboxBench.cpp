// bench_send_outbox: the outbox run ("Alle senden") of the send pipeline, sending composed
// messages from "Postausgang" to Postfix's smtp-sink on a loopback port (plain TCP, no
// login; the sink is started here and throws the mail away), against msmtp sending the
// same messages with one process per message.
//
// Measured, in seconds for all messages:
//   SendOutbox/Ours             SendPipeline::SendenPostAusgang() on a program directory in
//                               a temporary directory, with the settings' defaults ("Send
//                               Copy" and "Filter" on, transfer log written): for every
//                               message its record read and decoded, the message built
//                               again by the composer's code, the restore file written and
//                               synced, the SMTP dialogue on the worker thread (a
//                               connection per message), the sent copy filed into
//                               "gesendete Mails" through the send-phase rules, the restore
//                               file removed and the outbox record marked deleted
//   SendOutbox/MsmtpPerMessage  msmtp started once per message (its transmitted form on
//                               standard input, the same envelope, a configuration file in a
//                               temporary directory: no TLS, no login), each waited for
//
// The messages are composed once from the corpus (its German texts, subjects, recipients
// and attachments of 50-200 KB) and stored into "Postausgang" with SaveLocal before every
// timed run of ours, outside the timing; afterwards every message must have left the
// outbox and be in "gesendete Mails", or the benchmark fails and prints no results row.
// msmtp gets the transmitted form our pipeline makes from the same outbox records.
//
// Goal: ours at most a fifth of msmtp's time per message.
//
//   bench_send_outbox [--messages=N] [--seed=S] [--attachment-percent=P] [--phases]
//                     [Google Benchmark flags]
//   --phases  also walks the steps of the run one by one with a timer each and prints the
//             milliseconds per message of every step

#include "corpus/CorpusGenerator.h"
#include "support/BenchmarkMain.h"
#include "support/SmtpPeers.h"
#include "support/SummaryReporter.h"

#include "accounts/Accounts.h"
#include "attach/AttachmentList.h"
#include "compose/Composition.h"
#include "mime/MsgClient.h"
#include "platform/Interaction.h"
#include "platform/TempDir.h"
#include "profile/Profile.h"
#include "profile/UserSettings.h"
#include "profile/Version.h"
#include "read/MessageDisplay.h"
#include "rules/Rules.h"
#include "send/SendPipeline.h"
#include "store/FolderOperations.h"
#include "store/FolderTree.h"
#include "store/MailStore.h"
#include "transport/log/TransferLog.h"
#include "transport/session/TransferChecks.h"
#include "transport/smtp/TkaSMTP.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tarvio;

namespace {

// The compositions' corpus: 100 messages, attachments of 50-200 KB drawn for a fifth.
tarvio::bench::CorpusOptions g_corpus = [] {
    tarvio::bench::CorpusOptions options;
    options.count = 100;
    options.attachmentPercent = 20;
    options.minAttachmentBytes = 50 * 1024;
    options.maxAttachmentBytes = 200 * 1024;
    return options;
}();
bool g_phases = false;
bool g_failed = false; // a run did not end as it must: no results row

const QString kAccount = QStringLiteral("Bench");
const QByteArray kHelo = "tarvio-bench";

// One composition: what the composer's fields get.
struct Composed
{
    QString to, cc, subject, text;
    QList<ComposeAttachment> attachments;
};

struct Setup
{
    QString error;
    tarvio::bench::SmtpPeers peers; // its directory also holds the attachment files
    std::vector<Composed> compositions;
    std::vector<tarvio::bench::PeerMessage> transmitted; // msmtp's messages
    int withAttachments = 0;  // compositions with at least one attachment
    int attachments = 0;
    qint64 attachmentBytes = 0;
    qint64 textChars = 0;     // the composed texts
    qint64 storedBytes = 0;   // the outbox records' texts
    qint64 dataBytes = 0;     // the transmitted forms (without dot-stuffing)
    int recipients = 0;
};

std::unique_ptr<Setup> g_setup; // made and filled by main before the benchmarks run, gone before it returns

Setup &setup()
{
    return *g_setup;
}

// The account sending everything: SMTP on the sink, no login, no POP3 server (so no POP3
// login before the send); the POP3 password only spares the password question.
TKonto benchAccount(quint16 port)
{
    TKonto account;
    account.Konto = kAccount;
    account.Address = QStringLiteral("erika.muster@example.org");
    account.SenderName = QStringLiteral("Erika Muster");
    account.SmtpHost = QStringLiteral("127.0.0.1");
    account.SmtpPort = QString::number(port);
    account.SmtpSecurity = ConnectionSecurity::None;
    account.SmtpAuth = false;
    account.Pop3User = QStringLiteral("erika");
    account.Pop3Password = QStringLiteral("bench");
    return account;
}

// A program directory in a temporary directory, set up as the program sets up its send
// run: accounts, store, folder tree, transfer logs and send-phase rules from the settings'
// defaults.
struct ProgramDir
{
    QTemporaryDir home;
    UserSettings settings;
    std::unique_ptr<Profile> profile;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<MailStore> store;
    TFolderTree tree;
    std::unique_ptr<TransferLogs> logs;
    std::unique_ptr<THRules> rules;
    SendContext context;

    bool open(quint16 port, QString *error)
    {
        if (!home.isValid()) {
            *error = QStringLiteral("no temporary directory");
            return false;
        }
        profile = std::make_unique<Profile>(home.path());
        if (profile->UserDataDir().isEmpty()) {
            *error = QStringLiteral("no user data directory in %1").arg(home.path());
            return false;
        }
        accounts = std::make_unique<AccountStore>(*profile);
        accounts->Accounts << benchAccount(port);
        store = std::make_unique<MailStore>(profile->UserDataDir());
        store->AskEveryTime = false;
        ReadOrdner0997(tree, *store);
        if (!tree.OutboxFolder || !tree.SentFolder) {
            *error = QStringLiteral("the folder tree has no \"Postausgang\" or \"gesendete Mails\"");
            return false;
        }
        logs = std::make_unique<TransferLogs>(*profile, logSwitchesFrom(settings));
        rules = std::make_unique<THRules>(*profile, settings, tree);
        rules->Store = store.get();
        rules->Logs = logs.get();
        rules->setAccountAddresses({accounts->Accounts.first().Address});
        context = SendContext();
        context.accounts = accounts.get();
        context.store = store.get();
        context.tree = &tree;
        context.logs = logs.get();
        context.rules = rules.get();
        applySendSettings(context, settings);
        context.sendCopy = true;
        return true;
    }

    const TKonto &account() const { return accounts->Accounts.first(); }

    // Stores every composition into "Postausgang" as the composer's "Später senden" does.
    bool fillOutbox(const std::vector<Composed> &compositions, QString *error)
    {
        TOrdnerData &outbox = tree.OutboxFolder->Data;
        for (size_t i = 0; i < compositions.size(); ++i) {
            const Composed &c = compositions[i];
            ComposeFields fields;
            fields.account = kAccount;
            fields.to = c.to;
            fields.cc = c.cc;
            fields.subject = c.subject;
            fields.text = c.text;
            fields.attachments = c.attachments;
            beginComposition();
            TIdMessage msg;
            const SaveResult saved = SaveLocal(*store, outbox, msg, fields, account(), context.compose, &outbox, false);
            composeGlobals().Clear();
            if (!saved.ok) {
                *error = QStringLiteral("message %1 cannot be stored into the outbox: %2").arg(i).arg(saved.error);
                return false;
            }
            ++outbox.MessageCount;
        }
        return true;
    }

    std::vector<TOneMailLocal> present(TFolderNode *node)
    {
        TMailsLocal mails;
        if (QFileInfo::exists(store->FolderFilePath(node->Data)))
            store->ReadFolder(mails, node->Data, ScanMode::Messages, -1, kFilterAll);
        return mails.Items;
    }

    QStringList leftOverFiles() const
    {
        return QDir(store->UserDataDir())
            .entryList({QStringLiteral("*.send"), QStringLiteral("*.delivered")}, QDir::Files);
    }
};

// The attachments of a corpus message copied under their own names into a folder of
// their own (the composer attaches files by path and names the part by the file name).
QList<ComposeAttachment> attachmentsOf(const TIdMessage &msg, const QString &folder, Setup &s)
{
    QList<ComposeAttachment> out;
    QDir().mkpath(folder);
    for (int i = 0; i < msg.MessageParts.Count(); ++i) {
        const TIdAttachment *part = msg.MessageParts[i].AsAttachment();
        if (!part || part->StoredPathName.isEmpty())
            continue;
        QString name = QFileInfo(part->FileName).fileName();
        if (name.isEmpty())
            name = QStringLiteral("Anlage-%1.bin").arg(i);
        const QString path = folder + u'/' + name;
        QFile::remove(path);
        if (!QFile::copy(part->StoredPathName, path))
            continue;
        out << ComposeAttachment{path, QString()};
        ++s.attachments;
        s.attachmentBytes += QFileInfo(path).size();
    }
    return out;
}

// The text of a corpus message without attachments quoted as the composer's answer quotes
// it: the quote header and its lines with ">" in front.
QString quotedCorpusText(const tarvio::bench::CorpusOptions &options, int index)
{
    TIdMessage msg;
    QList<QByteArray> lines = SplitLines(tarvio::bench::generateMessage(options, index));
    if (!ReadMessageLines(lines, msg, LineForm::Plain))
        return QString();
    const QString date = msg.Date.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    return quoteHeader(amAnswer, msg, date) + QStringLiteral("\r\n") +
           QuoteLines(ShowMailBody(msg, DisplayOptions{}).plainText, true, true);
}

// The compositions from the corpus: subject, To, Cc, the text the reader shows and the
// attachments of every message; below the text, as in a reply to a reply, two earlier
// messages quoted (corpus messages after the first N, without attachments), so that a
// text has a few KB.
bool compose(Setup &s)
{
    tarvio::bench::CorpusOptions quoted = g_corpus;
    quoted.withAttachments = false;
    const bool ok = tarvio::bench::readCorpus(
        g_corpus,
        [&](int index, const QByteArray &, TIdMessage &msg) {
            Composed c;
            c.to = answerAddressListText(msg.Recipients);
            c.cc = answerAddressListText(msg.CCList);
            c.subject = msg.Subject;
            c.text = ShowMailBody(msg, DisplayOptions{}).plainText;
            for (int k = 1; k <= 2; ++k)
                c.text += QStringLiteral("\r\n") + quotedCorpusText(quoted, g_corpus.count + 2 * index + k - 1);
            c.attachments = attachmentsOf(msg, s.peers.filePath(QStringLiteral("attachments/%1").arg(index)), s);
            if (c.to.trimmed().isEmpty() || c.text.trimmed().isEmpty()) {
                s.error = QStringLiteral("corpus message %1 has no recipient or no text").arg(index);
                return false;
            }
            s.textChars += c.text.size();
            if (!c.attachments.isEmpty())
                ++s.withAttachments;
            s.compositions.push_back(std::move(c));
            return true;
        },
        &s.error);
    removePrivateTempDir(); // the corpus's decoded attachments: copied where needed
    return ok;
}

// An outbox record read and decoded, as the outbox run reads it.
bool loadRecord(ProgramDir &p, const TOneMailLocal &mail, THeadersData &data, QString *error)
{
    data = THeadersData::fromScan(mail);
    if (!p.store->LoadMessage(p.tree.OutboxFolder->Data, data) || !data.Message) {
        *error = p.store->lastError();
        return false;
    }
    return true;
}

// The message of a record built again as the outbox run builds it, with the date and the
// X-Mailer the send fixes.
bool buildAgain(ProgramDir &p, const TIdMessage &stored, TIdMessage &msg, QString *error)
{
    const BuildResult built = PutMailOuttextToMsg(stored, p.account(), p.context.compose, msg);
    if (!built.ok) {
        *error = built.error;
        return false;
    }
    if (!msg.Date.isValid())
        msg.Date = QDateTime::currentDateTime();
    msg.ExtraHeaders.SetValue("X-Mailer", p.context.transfer.mailAgent.toUtf8());
    return true;
}

// msmtp's messages: the outbox records of a filled program directory built again into
// their transmitted form, as the pipeline builds them.
bool prepareMsmtp(Setup &s)
{
    ProgramDir p;
    if (!p.open(s.peers.port(), &s.error) || !p.fillOutbox(s.compositions, &s.error))
        return false;
    const std::vector<TOneMailLocal> mails = p.present(p.tree.OutboxFolder);
    if (mails.size() != s.compositions.size()) {
        s.error = QStringLiteral("%1 of %2 messages in the outbox").arg(qsizetype(mails.size())).arg(qsizetype(s.compositions.size()));
        return false;
    }
    int index = 0;
    for (const TOneMailLocal &mail : mails) {
        s.storedBytes += mail.Size;
        THeadersData data;
        TIdMessage msg;
        if (!loadRecord(p, mail, data, &s.error) || !buildAgain(p, *data.Message, msg, &s.error))
            return false;
        QString why;
        const std::optional<QByteArray> transmitted = SmtpMessageData(msg, &why);
        if (!transmitted) {
            s.error = QStringLiteral("message %1 cannot be written: %2").arg(index).arg(why);
            return false;
        }
        tarvio::bench::PeerMessage file;
        if (!s.peers.writeMessage(msg, p.account().Address.toUtf8(), *transmitted, index + 1, &file, &s.error))
            return false;
        s.dataBytes += file.fileBytes;
        s.recipients += int(file.recipients.size());
        s.transmitted.push_back(std::move(file));
        ++index;
    }
    removePrivateTempDir();
    return true;
}

// Starts the sink and makes the compositions and msmtp's messages; false with s.error.
bool prepare(Setup &s)
{
    if (!s.peers.start(kHelo, &s.error))
        return false;
    if (privateTempDir().isEmpty()) {
        s.error = QStringLiteral("no temporary directory");
        return false;
    }
    return compose(s) && prepareMsmtp(s);
}

// The Message-IDs of the messages of a folder.
QSet<QByteArray> messageIds(const std::vector<TOneMailLocal> &mails)
{
    QSet<QByteArray> ids;
    for (const TOneMailLocal &mail : mails)
        ids.insert(mail.Headers.messageId.trimmed());
    return ids;
}

// Checks what the outbox run left: all n messages sent and filed, the outbox empty, the
// sent folder holding exactly the messages that were in the outbox, no restore file.
bool checkRun(ProgramDir &p, const QList<OutboxItem> &items, const QSet<QByteArray> &outboxIds, int n, QString *error)
{
    for (const OutboxItem &item : items) {
        if (!item.report.ok || !item.report.filed || !item.skipped.isEmpty()) {
            *error = QStringLiteral("message \"%1\": %2, %3 %4%5")
                         .arg(item.subject, item.report.ok ? QStringLiteral("sent") : QStringLiteral("not sent"),
                              item.report.filed ? QStringLiteral("filed") : QStringLiteral("not filed"),
                              item.report.error, item.skipped);
            return false;
        }
    }
    if (items.size() != n) {
        *error = QStringLiteral("the outbox run sent %1 of %2 messages").arg(items.size()).arg(n);
        return false;
    }
    const size_t left = p.present(p.tree.OutboxFolder).size();
    if (left != 0) {
        *error = QStringLiteral("%1 messages are still in \"Postausgang\"").arg(left);
        return false;
    }
    const std::vector<TOneMailLocal> filed = p.present(p.tree.SentFolder);
    const QSet<QByteArray> filedIds = messageIds(filed);
    if (filed.size() != size_t(n) || filedIds != outboxIds) {
        *error = QStringLiteral("\"gesendete Mails\" holds %1 messages (%2 distinct Message-IDs) instead of the %3 "
                                "of the outbox")
                     .arg(qsizetype(filed.size()))
                     .arg(filedIds.size())
                     .arg(n);
        return false;
    }
    const QStringList leftOver = p.leftOverFiles();
    if (!leftOver.isEmpty()) {
        *error = QStringLiteral("left-over files: %1").arg(leftOver.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

// One outbox run ("Alle senden") on a new program directory whose outbox holds every
// composition, checked afterwards; *seconds is the time of the run alone.
bool runOutbox(const Setup &s, double *seconds, QString *error)
{
    ProgramDir p;
    if (!p.open(s.peers.port(), error) || !p.fillOutbox(s.compositions, error))
        return false;
    const QSet<QByteArray> outboxIds = messageIds(p.present(p.tree.OutboxFolder));
    removePrivateTempDir();
    SendPipeline pipeline(p.context);

    QElapsedTimer timer;
    timer.start();
    const QList<OutboxItem> items = pipeline.SendenPostAusgang();
    *seconds = double(timer.nsecsElapsed()) / 1e9;

    p.logs->Close();
    const bool ok = checkRun(p, items, outboxIds, int(s.compositions.size()), error);
    removePrivateTempDir();
    return ok;
}

// A run that did not end as it must: the benchmark prints no results row.
void noteFailure(const QString &error)
{
    g_failed = true;
    std::fprintf(stderr, "bench_send_outbox: %s\n", qPrintable(error));
}

void BM_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        double seconds = 0;
        QString error;
        if (!runOutbox(setup(), &seconds, &error)) {
            noteFailure(error);
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_MsmtpPerMessage(benchmark::State &state)
{
    QString error;
    const auto sendAll = [](QString *why) { return setup().peers.sendEachWithMsmtp(setup().transmitted, why); };
    if (!tarvio::bench::timePasses(state, sendAll, &error))
        noteFailure(error);
}

BENCHMARK(BM_Ours)->Name("SendOutbox/Ours")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MsmtpPerMessage)
    ->Name("SendOutbox/MsmtpPerMessage")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// --phases: the steps of the outbox run one by one, each timed, on a freshly filled outbox.
// The SMTP dialogue runs on the calling thread here (the pipeline runs it on a worker
// thread); what the whole takes beyond the sum of the steps is that hand-over and the log.
class PhaseTimes
{
public:
    void add(const char *name, qint64 nanoseconds)
    {
        if (!m_times.count(name))
            m_order.push_back(name);
        m_times[name] += nanoseconds;
    }
    void print(int messages, double wholeSeconds) const
    {
        double sum = 0;
        std::printf("phases (ms per message, %d messages, the SMTP dialogue on the calling thread):\n", messages);
        for (const std::string &name : m_order) {
            const double ms = double(m_times.at(name)) / 1e6 / messages;
            sum += ms;
            std::printf("  %-34s %8.3f\n", name.c_str(), ms);
        }
        std::printf("  %-34s %8.3f\n  %-34s %8.3f\n", "sum of the steps", sum, "the pipeline's outbox run, once",
                    wholeSeconds * 1000 / messages);
    }

private:
    std::vector<std::string> m_order;
    std::map<std::string, qint64> m_times;
};

bool walkPhases(const Setup &s, QString *error)
{
    PhaseTimes times;
    QElapsedTimer clock;
    const auto step = [&](const char *name, auto &&work) {
        clock.start();
        const bool ok = work();
        times.add(name, clock.nsecsElapsed());
        return ok;
    };

    ProgramDir p;
    if (!p.open(s.peers.port(), error) || !p.fillOutbox(s.compositions, error))
        return false;
    TOrdnerData &outbox = p.tree.OutboxFolder->Data;
    TOrdnerData &sentFolder = p.tree.SentFolder->Data;
    MailStore &store = *p.store;
    const TKonto &account = p.account();
    SendPipeline namer(p.context); // only for the restore file's names
    const QString sendPath = store.SendFilePath(account.Konto);
    const QString deliveredPath = namer.deliveredFilePath(account.Konto);
    std::vector<TOneMailLocal> mails;
    step("scan of \"Postausgang\"", [&] {
        mails = p.present(p.tree.OutboxFolder);
        return true;
    });
    for (const TOneMailLocal &mail : std::as_const(mails)) {
        THeadersData data;
        if (!step("record read and decoded", [&] { return loadRecord(p, mail, data, error); }))
            return false;
        if (!step("attachment files, password", [&] {
                return missingAttachmentFiles(*data.Message).isEmpty() && p.accounts->EnsurePassword(account.Konto, true);
            })) {
            *error = QStringLiteral("an attachment file or the password is missing");
            return false;
        }
        TIdMessage msg;
        if (!step("message built again", [&] { return buildAgain(p, *data.Message, msg, error); }))
            return false;
        QByteArray source;
        if (!step("stored form written", [&] {
                QList<QByteArray> lines;
                TKaMsgClient writer(lines);
                if (!writer.WriteMessage(msg))
                    return false;
                source = JoinLines(lines);
                return true;
            })) {
            *error = QStringLiteral("the stored form cannot be written");
            return false;
        }
        if (!step("restore file written (synced)", [&] { return store.SaveSendFile(account.Konto, source); })) {
            *error = store.lastError();
            return false;
        }
        SendOutcome outcome;
        step("SMTP dialogue", [&] {
            TIdMessage copy = msg;
            TransferOptions options = p.context.transfer;
            outcome = sendMessage(account, QString(), copy, options, SendRequest{});
            return outcome.ok;
        });
        if (!outcome.ok) {
            *error = outcome.error;
            return false;
        }
        step("restore file renamed", [&] { return QFile::rename(sendPath, deliveredPath); });
        bool toSent = true;
        step("send-phase rules", [&] {
            p.rules->LoadRules(false, false);
            toSent = p.rules->FileSentMessage(msg, source, account.Konto);
            return true;
        });
        if (toSent && !step("sent copy filed", [&] { return store.AppendMessage(sentFolder, source, account.Konto, 1) >= 0; })) {
            *error = store.lastError();
            return false;
        }
        step("restore file removed", [&] { return QFile::remove(deliveredPath); });
        step("outbox record marked deleted", [&] { return store.MarkDeleted(outbox, mail.Position, false); });
    }
    p.logs->Close();
    removePrivateTempDir();

    // The whole run once more on a fresh outbox, for the comparison.
    double whole = 0;
    if (!runOutbox(s, &whole, error))
        return false;
    times.print(int(mails.size()), whole);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    tarvio::bench::OwnArguments own;
    own.number("messages", "N", &g_corpus.count)
        .number("seed", "S", &g_corpus.seed)
        .number("attachment-percent", "P", &g_corpus.attachmentPercent, 0, 100)
        .flag("phases", &g_phases);
    if (const int code = tarvio::bench::startBenchmarks(argc, argv, own))
        return code;
    QCoreApplication app(argc, argv);

    // A message box of the run (an error) is printed, never waited for.
    HeadlessInteraction headless;
    headless.onMessage = [](const HeadlessInteraction::Shown &shown) {
        std::fprintf(stderr, "bench_send_outbox: message box: %s\n", qPrintable(shown.text));
    };
    ScopedInteraction interactionScope(headless);

    g_setup = std::make_unique<Setup>();
    Setup &s = setup();
    if (!prepare(s)) {
        std::fprintf(stderr, "bench_send_outbox: %s\n", qPrintable(s.error));
        g_setup.reset();
        removePrivateTempDir();
        return 1;
    }
    const int n = int(s.compositions.size());
    std::printf("outbox: %d messages (corpus seed %llu), %d with %d attachments of %.1f KB on average, texts of "
                "%.1f KB on average, %.1f KB stored and %.1f KB transmitted per message, %d recipients; smtp-sink "
                "on port %u\n",
                n, static_cast<unsigned long long>(g_corpus.seed), s.withAttachments, s.attachments,
                s.attachments ? s.attachmentBytes / 1024.0 / s.attachments : 0.0, s.textChars / 1024.0 / n,
                s.storedBytes / 1024.0 / n, s.dataBytes / 1024.0 / n, s.recipients, unsigned(s.peers.port()));
    std::fflush(stdout);

    if (g_phases) {
        QString error;
        if (!walkPhases(s, &error)) {
            std::fprintf(stderr, "bench_send_outbox: the step-by-step walk failed: %s\n", qPrintable(error));
            g_setup.reset();
            removePrivateTempDir();
            return 1;
        }
        std::fflush(stdout);
    }

    tarvio::bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours = reporter.seconds("SendOutbox/Ours");
    const double msmtp = reporter.seconds("SendOutbox/MsmtpPerMessage");
    const int withAttachments = s.withAttachments;
    const double dataMb = s.dataBytes / 1e6;
    g_setup.reset(); // stops the sink; s is gone
    removePrivateTempDir();
    if (g_failed) {
        std::printf("summary: a run failed, no results row\n");
        benchmark::Shutdown();
        return 1;
    }
    if (ours <= 0 || msmtp <= 0) {
        std::printf("summary: not every benchmark ran (filter), no ratio\n");
        benchmark::Shutdown();
        return 0;
    }
    const double oursEach = ours * 1000 / n;
    const double msmtpEach = msmtp * 1000 / n;
    const double ratio = oursEach / msmtpEach;
    std::printf("summary: %d messages from the outbox: ours %.2f ms, msmtp %.2f ms per message, ratio %.2f "
                "(goal <= 0.2: %s)\n",
                n, oursEach, msmtpEach, ratio, ratio <= 0.2 ? "met" : "missed");
    // One table row for bench/RESULTS.md (bench/run-benchmarks picks it up).
    tarvio::bench::printRunResultsRow("%d | %d | %.1f | %.3f | %.2f | %.2f | %.2f |", n, withAttachments, dataMb, ours,
                                      oursEach, msmtpEach, ratio);
    benchmark::Shutdown();
    return 0;
}
