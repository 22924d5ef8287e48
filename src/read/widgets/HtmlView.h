#pragma once
// The HTML page of the preview and of the message window. The view answers every request
// of the document itself and never lets Qt read a file or go to the network: parts of the
// message by their Content-ID ("cid:"), images written into the document ("data:"), and
// a placeholder for everything else, which is remembered as blocked. Style sheets are
// refused; links are not followed (the window decides what a click does).

#include "mime/Message.h"

#include <QHash>
#include <QImage>
#include <QStringList>
#include <QTextBrowser>

namespace tarvio {

class THtmlView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit THtmlView(QWidget *parent = nullptr);

    // Shows html; the parts of message answer its "cid:" requests (the message must stay
    // alive while it is shown; null: none).
    void showHtml(const QString &html, const TIdMessage *message);
    void clearView();

    // The addresses the document asked for and did not get, in order, each once.
    const QStringList &blockedResources() const { return m_blocked; }

    QVariant loadResource(int type, const QUrl &name) override;

private:
    QVariant placeholder(int type, const QUrl &name);
    QVariant partResource(int type, const QByteArray &contentId);

    const TIdMessage *m_message = nullptr;
    QStringList m_blocked;
    QImage m_placeholder;
};

} // namespace tarvio
