#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

/// The boundary to the keyring library (QtKeychain, which pulls in D-Bus). It lives in a module
/// loaded on first use, so modes that never touch a password — the tool server above all —
/// start without it.
namespace KeyringModule {

enum class Operation { Read, Write, Delete };

/// Called on the thread that started the job, when it has finished. `error` is the keyring's
/// reason when the job failed for anything but a missing entry, and empty otherwise.
using Finished = std::function<void(bool ok, const QByteArray &data, const QString &error)>;

/// Starts one job on the calling thread, whose event loop must turn until `finished` runs.
/// False when the module cannot be loaded; `finished` then never runs.
bool start(Operation operation, const QString &service, const QString &account,
           const QString &password, Finished finished);

} // namespace KeyringModule

// The module's one entry point, resolved by name.
using FerrobayKeyringStart = void (*)(int operation, const QString &service, const QString &account,
                                      const QString &password, KeyringModule::Finished *finished);
