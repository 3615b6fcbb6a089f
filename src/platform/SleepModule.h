#pragma once

#include <functional>

class QObject;

/// The boundary to the wake-from-sleep notice (logind's PrepareForSleep on the system bus). It
/// lives in a module loaded on first use, so modes that never watch for sleep — the tool server
/// above all — never map Qt D-Bus.
namespace SleepModule {

/// Calls `resumed` on the thread of `context` each time this computer wakes from suspend or
/// hibernation, until `context` is destroyed. False when the module cannot be loaded or the
/// system bus cannot be reached; `resumed` then never runs.
bool watch(QObject *context, std::function<void()> resumed);

} // namespace SleepModule

// The module's one entry point, resolved by name.
using FerrobaySleepWatch = bool (*)(QObject *context, const std::function<void()> *resumed);
