// Real messages from two public corpora (Python's email test messages, spamassassin's
// samples; Debian packages installed by scripts/install-deps) read by our reader in the
// plain form, compared with what Python's email package reads from them. The expectations
// are made by scripts/make-mime-corpus-expectations.py, which also describes the
// normalisation done here in the same way; the differences we accept are written down
// there with their reasons, with the value our reader gives.

#include "MimeTestSupport.h"

#include "mime/HeaderScan.h"
#include "support/RunCli.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <optional>

using namespace tarvio;
using namespace tarvio::test;

namespace {

const QString kExpectations = mimeFixture(QStringLiteral("corpus-expectations.json"));

QJsonObject loadExpectations()
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(readAll(kExpectations), &error);
    return doc.object().value(QStringLiteral("messages")).toObject();
}

const QJsonObject &expectations()
{
    static const QJsonObject messages = loadExpectations();
    return messages;
}

QString fold(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\n]+"));
    return QString(text).replace(blanks, QStringLiteral(" ")).trimmed();
}

QJsonArray pair(const TIdEmailAddressItem &item)
{
    return QJsonArray{fold(item.Name), item.Address};
}

QJsonArray pairs(const TIdEmailAddressList &list)
{
    QJsonArray out;
    for (const TIdEmailAddressItem &item : list)
        out.append(pair(item));
    return out;
}

// Decoded bytes with CR LF taken as LF and trailing line ends dropped, as size and SHA-1.
QJsonObject digest(QByteArray data)
{
    data.replace("\r\n", "\n");
    while (data.endsWith('\n'))
        data.chop(1);
    return QJsonObject{{QStringLiteral("size"), data.size()},
                       {QStringLiteral("sha1"), QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex())}};
}

QByteArray joined(const QList<QByteArray> &lines)
{
    return lines.join('\n');
}

// "type/subtype" of a Content-Type value, in lower case; text/plain when it names none;
// "" for a part without a Content-Type line.
QString mimeTypeOf(const std::optional<QByteArray> &contentType)
{
    if (!contentType)
        return QString();
    QByteArray type = *contentType;
    const qsizetype cut = type.indexOf(';');
    if (cut >= 0)
        type.truncate(cut);
    type = type.trimmed().toLower();
    if (!type.contains('/'))
        return QStringLiteral("text/plain");
    return QString::fromLatin1(type);
}

// A leaf part; withBytes false leaves out its content (an enclosed message).
QJsonObject partJson(const TIdMessagePart &part, const std::optional<QByteArray> &contentType, bool withBytes)
{
    const QString type = mimeTypeOf(contentType);
    const TIdAttachment *attachment = part.AsAttachment();
    QJsonObject out{{QStringLiteral("type"), type},
                    {QStringLiteral("fileName"), attachment ? attachment->FileName : QString()}};
    if (!withBytes || type.startsWith(QStringLiteral("message/")))
        return out;
    const QJsonObject bytes = digest(attachment ? fileBytes(attachment->StoredPathName) : joined(part.AsText()->Body));
    for (auto it = bytes.begin(); it != bytes.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// What our reader gives, in the shape of the expectations. The content of a part without
// a Content-Type line is compared where the expectation has it: in a digest such a part
// is an enclosed message, handed on as it stands.
QJsonObject oursOf(const TIdMessage &msg, const QJsonArray &expectedParts)
{
    QJsonObject out{
        {QStringLiteral("subject"), fold(msg.Subject)},
        {QStringLiteral("from"), msg.From.IsEmpty() ? QJsonArray() : QJsonArray{pair(msg.From)}},
        {QStringLiteral("to"), pairs(msg.Recipients)},
        {QStringLiteral("date"),
         msg.Date.isValid() ? QJsonValue(msg.Date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")))
                            : QJsonValue(QJsonValue::Null)},
    };
    QJsonArray parts;
    const TIdText *first = msg.MessageParts.Count() > 0 ? msg.MessageParts[0].AsText() : nullptr;
    if (first && first->HoldsPreamble) {
        out.insert(QStringLiteral("preamble"), digest(joined(first->Body)));
        for (int i = 1; i < msg.MessageParts.Count(); ++i) {
            const TIdMessagePart &part = msg.MessageParts[i];
            if (part.Headers.Has("Content-Type")) {
                parts.append(partJson(part, part.ContentType(), true));
            } else {
                const QJsonObject expected = expectedParts.at(parts.size()).toObject();
                parts.append(partJson(part, std::nullopt, expected.contains(QStringLiteral("sha1"))));
            }
        }
    } else if (msg.MessageParts.Count() > 0) {
        // The body of a message without MIME structure: the message's own type.
        parts.append(partJson(msg.MessageParts[0],
                              msg.Headers.Has("Content-Type") ? std::optional(msg.ContentType) : std::nullopt, true));
    }
    out.insert(QStringLiteral("parts"), parts);
    return out;
}

// A value as compact JSON text, which a failure prints readably.
std::string compact(const QJsonValue &value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

QString corpusName(const QString &path)
{
    const QString prefix = path.contains(QStringLiteral("spamassassin")) ? QStringLiteral("spamassassin_")
                                                                          : QStringLiteral("python_");
    return prefix + QFileInfo(path).completeBaseName().replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                                                QStringLiteral("_"));
}

std::vector<std::string> corpusPaths()
{
    std::vector<std::string> paths;
    for (auto it = expectations().begin(); it != expectations().end(); ++it)
        paths.push_back(it.key().toStdString());
    return paths;
}

class Corpus : public ::testing::TestWithParam<std::string>
{
};

} // namespace

TEST(CorpusExpectations, CoverBothCorpora)
{
    ASSERT_FALSE(expectations().isEmpty()) << "cannot read " << kExpectations.toStdString();
    int python = 0, spamassassin = 0;
    for (auto it = expectations().begin(); it != expectations().end(); ++it) {
        python += it.key().contains(QStringLiteral("/test_email/data/msg_"));
        spamassassin += it.key().contains(QStringLiteral("/spamassassin/examples/sample-"));
        // Every accepted difference says why.
        const QJsonObject allowed = it.value().toObject().value(QStringLiteral("allowedDifferences")).toObject();
        for (auto a = allowed.begin(); a != allowed.end(); ++a)
            EXPECT_FALSE(a.value().toObject().value(QStringLiteral("reason")).toString().trimmed().isEmpty())
                << it.key().toStdString() << " " << a.key().toStdString();
    }
    EXPECT_GT(python, 40);
    EXPECT_EQ(spamassassin, 2);
}

TEST_P(Corpus, ReadsLikePython)
{
    const QString path = QString::fromStdString(GetParam());
    if (!QFileInfo::exists(path)) {
        GTEST_SKIP() << path.toStdString() << " is not installed (scripts/install-deps installs it)";
    }

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = ReadLines(file);
    // The list's date key of a real Date field is the instant the full parser reads.
    const QByteArray rawDate = headerValue(lines.join('\n') + '\n', "Date").value_or(QByteArray());
    const QDateTime parsedDate = parseMessageDate(rawDate);
    EXPECT_EQ(messageDateKey(rawDate), parsedDate.isValid() ? parsedDate.toMSecsSinceEpoch() : kNoMessageDate)
        << rawDate.constData();
    TIdMessage msg;
    TKaMsgClient client(lines, LineForm::Plain);
    const bool headerEnded = client.ReadHeader(msg, ".");
    client.ReadBody(msg);
    ASSERT_FALSE(client.Cancelled());
    EXPECT_EQ(client.Position(), lines.size());
    for (const auto &part : msg.MessageParts) {
        if (const TIdAttachment *attachment = part->AsAttachment()) {
            EXPECT_TRUE(QFileInfo(attachment->StoredPathName).isFile()) << "no file for " << attachment->FileName.toStdString();
        }
    }

    const QJsonObject expected = expectations().value(path).toObject();
    const QJsonObject allowed = expected.value(QStringLiteral("allowedDifferences")).toObject();
    QJsonObject ours = oursOf(msg, expected.value(QStringLiteral("parts")).toArray());
    ours.insert(QStringLiteral("headerEnded"), headerEnded);
    for (const QString &field : {QStringLiteral("headerEnded"), QStringLiteral("subject"), QStringLiteral("from"), QStringLiteral("to"),
                                 QStringLiteral("date"), QStringLiteral("parts"), QStringLiteral("preamble")}) {
        QJsonValue want = expected.value(field);
        if (allowed.contains(field))
            want = allowed.value(field).toObject().value(QStringLiteral("ours"));
        EXPECT_EQ(compact(ours.value(field)), compact(want)) << field.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, Corpus, ::testing::ValuesIn(corpusPaths()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             return corpusName(QString::fromStdString(info.param)).toStdString();
                         });

// The command-line tool reads every message of both corpora and prints its JSON.
TEST(CorpusCli, ParsesEveryMessage)
{
    QTemporaryDir home;
    int read = 0;
    for (auto it = expectations().begin(); it != expectations().end(); ++it) {
        const QString path = it.key();
        if (!QFileInfo::exists(path))
            continue;
        SCOPED_TRACE(path.toStdString());
        const CliResult result = runCli({QStringLiteral("--home"), home.path(), QStringLiteral("mime"), QStringLiteral("parse"), path});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        QJsonParseError error{};
        const QJsonObject out = QJsonDocument::fromJson(result.out, &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        const QJsonObject expected = it.value().toObject();
        const QJsonObject allowed = expected.value(QStringLiteral("allowedDifferences")).toObject();
        const QJsonValue subject = allowed.contains(QStringLiteral("subject"))
                                       ? allowed.value(QStringLiteral("subject")).toObject().value(QStringLiteral("ours"))
                                       : expected.value(QStringLiteral("subject"));
        EXPECT_EQ(fold(out.value(QStringLiteral("subject")).toString()), subject.toString());
        EXPECT_FALSE(out.value(QStringLiteral("parts")).toArray().isEmpty());
        ++read;
    }
    if (read == 0) {
        GTEST_SKIP() << "no corpus message is installed (scripts/install-deps installs them)";
    }
}
