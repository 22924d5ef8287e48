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

class TImageLoader;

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
    // The addresses whose images were loaded from the web (or the cache), in order.
    const QStringList &loadedImages() const { return m_loaded; }

    // The loader of the images of the web (null: none; every such address is blocked).
    // It must outlive the view's use of it.
    void setImageLoader(TImageLoader *loader);
    TImageLoader *imageLoader() const { return m_images; }

    QVariant loadResource(int type, const QUrl &name) override;

private:
    // A new document (or none) for message: the lists and the loader start afresh.
    void startDocument(const TIdMessage *message);
    QVariant placeholder(int type, const QUrl &name);

    // webBug: the picture that stands in for a blocked web bug (not a loaded image).
    void imageArrived(const QString &address, const QImage &image, bool webBug);

    const TIdMessage *m_message = nullptr;
    TImageLoader *m_images = nullptr;
    QHash<QString, QUrl> m_pending; // address -> the name the document asked with
    QStringList m_blocked;
    QStringList m_loaded;
    QImage m_placeholder;
};

} // namespace tarvio
