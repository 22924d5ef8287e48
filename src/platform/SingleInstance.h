#pragma once
// One running Tarvio per user and installation. The first instance listens on a local
// socket that only its user may open; a second start hands its "mailto:" argument over
// and ends.

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace tarvio {

// Longest hand-over text that is accepted.
inline constexpr int kMaxHandOverLength = 2048;

// Socket path for an installation: in the user's runtime directory, named after the
// program directory so that separate installations do not meet.
QString singleInstanceSocketPath(const QString &programDir);

// The first argument whose lower-cased text contains "mailto:", limited to the
// hand-over length; empty when there is none.
QString mailtoArgument(const QStringList &arguments);

// True when text is a hand-over that may be acted on: it contains "mailto:" (any case)
// and is not longer than the limit.
bool isMailtoText(const QString &text);

// Hands text to a running instance. True when one took it (this process should end).
bool handOverToRunningInstance(const QString &socketPath, const QString &text, int timeoutMs = 2000);

class SingleInstanceServer : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstanceServer(QObject *parent = nullptr);
    ~SingleInstanceServer() override;

    // Starts listening; a stale socket file left by a crashed instance is removed first.
    bool listen(const QString &socketPath);
    QString errorString() const;

Q_SIGNALS:
    // Another start asked for the window; text is its hand-over (may be empty).
    void handOverReceived(const QString &text);

private:
    void onNewConnection();

    QLocalServer *m_server;
};

} // namespace tarvio
