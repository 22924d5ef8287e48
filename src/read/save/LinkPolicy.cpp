/*
 * Classifies clicked addresses and finds links in plain text. decideLink starts from a refusal
 * with its warning ready. It clears the warning only for an absolute http or https URL with a
 * host, or a mailto URL with an address. linkAt scans a line with a fixed pattern, trims sentence
 * punctuation from each match and then tests whether the column falls inside the trimmed link.
 */
#include "read/save/LinkPolicy.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace tarvio {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("tarvio::ReadSave", text);
}

const QRegularExpression &linkPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?<![\\w.+-])(?:(?:https?|ftp|file|mailto|news|nntp|telnet|gopher|wais|prospero|"
                       "javascript|data|smb|sftp|ssh):|www\\.)[^\\s<>\"]+"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A closing bracket stays when the link opened one: "https://de.wikipedia.org/wiki/A_(B)".
QString withoutTrailingPunctuation(QString link)
{
    for (;;) {
        if (link.isEmpty())
            return link;
        const QChar last = link.back();
        if (QStringLiteral(".,;:!?'").contains(last)) {
            link.chop(1);
        } else if (last == u')' && link.count(u'(') < link.count(u')')) {
            link.chop(1);
        } else {
            return link;
        }
    }
}

} // namespace

QString refusedLinkText(const QString &address)
{
    return tr("Kann Programm %1 nicht starten.").arg(address);
}

QString refusedLinkTitle()
{
    return tr("Warnung");
}

LinkVerdict decideLink(const QString &address)
{
    LinkVerdict decision;
    decision.message = refusedLinkText(address);
    QString text = address.trimmed();
    if (text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
        text.prepend(QStringLiteral("http://"));
    const QUrl url(text, QUrl::TolerantMode);
    // A relative or unparsable address keeps the prefilled refusal message.
    if (!url.isValid() || url.isRelative())
        return decision;
    const QString scheme = url.scheme().toLower();
    // A "file:" URL, and "http:" without a host, both fall through to the refusal.
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty()) {
        decision.kind = LinkKind::Web;
    } else if (scheme == u"mailto" && !url.path().trimmed().isEmpty()) {
        decision.kind = LinkKind::Mailto;
    } else {
        return decision;
    }
    decision.url = url;
    decision.message.clear();
    return decision;
}

QString linkAt(const QString &line, qsizetype column)
{
    if (column < 0 || column > line.size())
        return {};
    auto matches = linkPattern().globalMatch(line);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Matches come in order of their position, so once one starts after the column no later
        // match can contain it.
        if (match.capturedStart() > column)
            break;
        const QString link = withoutTrailingPunctuation(match.captured());
        // The end test uses the trimmed link, so a click on trailing punctuation finds no link.
        if (column < match.capturedStart() + link.size())
            return link;
    }
    return {};
}

} // namespace tarvio
