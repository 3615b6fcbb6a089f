#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class PacServerLoop;

/// Limits of the PAC server; the defaults are the real ones, tests shrink them.
struct PacServerOptions
{
    /// A connection that stops reading the answer (or sends nothing) for this long is closed.
    std::chrono::milliseconds idleTimeout{30000};
    /// A connection that has sent nothing at all since it was accepted is closed sooner.
    std::chrono::milliseconds silentTimeout{5000};
    /// Open connections beyond this close the one silent the longest; lowered to what the
    /// descriptor limit allows (the server raises its soft limit to the hard one).
    int maxConnections = 16384;
    /// The kernel lowers it to net.core.somaxconn; a flood of reconnecting clients must not
    /// overflow it, or their connects stall for a second and more.
    int listenBacklog = 65535;
};

/// Serves the current PAC text over HTTP on the loopback interface (127.0.0.1 and ::1): every
/// request, whatever its method or path, gets the same 200 answer, then the connection closes.
/// The text is either generated from the hosts or, while `isCustom()`, a hand edit that
/// automatic regeneration leaves alone. Content and flag may be read and set from any thread.
class PacServer : public QObject
{
    Q_OBJECT

public:
    /// The port the application serves its PAC on (and where the tool server looks for it).
    static constexpr quint16 defaultPort = 18087;

    explicit PacServer(quint16 port, QObject *parent = nullptr);
    PacServer(quint16 port, const PacServerOptions &options, QObject *parent = nullptr);
    ~PacServer() override;

    /// Starts listening; false (see errorString()) when 127.0.0.1 cannot be bound, for example
    /// because the port is taken. Calling it again while listening does nothing.
    bool start();
    bool isListening() const;
    QString errorString() const { return m_errorString; }

    /// The port asked for at construction, or once listening the port actually bound.
    quint16 port() const;
    /// "http://127.0.0.1:<port>/proxy.pac", what the user enters in the proxy settings.
    QString url() const;

    QString content() const;
    void setContent(const QString &content);
    bool isCustom() const;
    void setCustom(bool custom);

    /// Connections accepted and not yet closed.
    int openConnectionCount() const;
    /// The connection cap in force (see PacServerOptions::maxConnections).
    int maxConnections() const;

    /// The complete HTTP answer for a PAC text.
    static QByteArray response(const QString &content);

Q_SIGNALS:
    void contentChanged();
    void customChanged();

private:
    quint16 m_port;
    std::unique_ptr<PacServerLoop> m_loop;
    QString m_errorString;

    mutable QMutex m_lock;
    QString m_content;
    bool m_isCustom = false;
};
