#pragma once

/// The tunnel manager without windows: runs until SIGTERM or SIGINT, then stops every ssh
/// process as quitting the application does. Reports what it does on standard error.
namespace Headless {

int run(int argc, char **argv);

} // namespace Headless
