#pragma once

#include <QByteArray>
#include <QString>

/// Finds the user's ssh agent for an ssh started without SSH_AUTH_SOCK (Ferrobay started
/// outside a shell): the user's systemd manager knows it, else one of the sockets agents
/// commonly open in the runtime folder.
namespace AgentSocket {

/// The SSH_AUTH_SOCK value in the output of `systemctl --user show-environment`, or empty.
QString fromShowEnvironment(const QByteArray &output);

/// The first of ssh-agent.socket, keyring/ssh and gcr/ssh in the folder that is a socket, or empty.
QString wellKnownSocket(const QString &runtimeDir);

/// The agent socket to give a new ssh, or empty. Main thread only. Never waits: systemctl is
/// asked in the background at most once a minute, and until its first answer is in, the
/// well-known sockets stand in.
QString lookup();

} // namespace AgentSocket
