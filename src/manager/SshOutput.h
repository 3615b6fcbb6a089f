#pragma once

#include "manager/ForwardFailure.h"

#include <QByteArrayView>
#include <QList>

#include <optional>

/// Reads single lines of ssh's error output (UTF-8 bytes, line end optional) for what they say
/// about a run: a forward that could not be set up, or a login that cannot succeed by trying
/// again.
namespace SshOutput {

/// The forward a line reports as failed, or nothing. Recognises "bind [ADDR]:PORT: REASON",
/// "…: cannot listen to port: PORT", "Could not request local forwarding." and
/// "Warning: remote port forwarding failed for listen port PORT" (also "Error: …" and
/// "… for listen path PATH").
std::optional<ForwardFailure> forwardFailure(QByteArrayView line);

/// Adds a recognised failure to a run's list unless an earlier line of the same run already
/// reported that forward (ssh follows a failed bind with "cannot listen to port" and, when
/// every local forward failed, "Could not request local forwarding."). True when added.
bool addForwardFailure(QList<ForwardFailure> &failures, const ForwardFailure &failure);

/// A line saying that the login or the server's host key was refused: trying again with the
/// same settings cannot succeed.
bool isAuthenticationFailure(QByteArrayView line);

/// A line in which ssh itself says why the run failed (as opposed to what a server's banner
/// says before the login): a refused login or host key, a connection that could not be made or
/// was lost, a configuration error, a signal that ended ssh.
bool isFailureLine(QByteArrayView line);

} // namespace SshOutput
