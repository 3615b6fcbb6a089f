#pragma once

/// The tunnel manager without windows: runs until SIGTERM or SIGINT, then stops every ssh
/// process as quitting the application does. Reports what it does on standard error.
class QString;
class SingleInstance;

namespace Headless {

/// `instance`, when given, holds this user's single-instance lock; headless mode answers later
/// starts through it but has no window to show them.
int run(int argc, char **argv, SingleInstance *instance = nullptr);

/// The text as one line a terminal prints as it is: control characters (line breaks, escape
/// sequences, C1 codes), line and paragraph separators and bidirectional overrides become
/// visible escapes ("\n", "\x1b", "\u{202e}"), so a host name or reason can neither forge
/// status lines nor drive the terminal.
QString printable(const QString &text);

} // namespace Headless
