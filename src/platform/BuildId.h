#pragma once

#include <QByteArray>

/// What tells this build of Ferrobay's code from any other, for files derived by the code
/// (such as a kept PAC) that a different build might derive differently.
namespace BuildId {

/// The linker's build id of the library holding this code, as hex; empty when it has none.
QByteArray ofThisLibrary();

} // namespace BuildId
