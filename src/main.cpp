// Picks the mode: the assistant tool server, the headless tunnel manager or the desktop app.
#include "manager/Headless.h"
#include "mcp/MCPServer.h"
#include "platform/SingleInstance.h"

#include <QFileInfo>
#include <QLibrary>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char usage[] =
    "Usage: ferrobay [--headless | --mcp | --help]\n"
    "\n"
    "Keeps your SSH tunnels open.\n"
    "\n"
    "  (no option)  the desktop application: tray icon and windows; headless without a display\n"
    "  --headless   the tunnels, the PAC server and folder sync without windows, until SIGTERM\n"
    "               or Ctrl-C, which stop every ssh process\n"
    "  --mcp        the read-only tool server for coding assistants, on standard input/output\n"
    "  --help       this text\n";

bool hasArgument(int argc, char **argv, const char *wanted)
{
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    }
    return false;
}

bool hasDisplay()
{
    auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything else: the tool server needs no application object and must start fast.
    if (hasArgument(argc, argv, "--mcp"))
        return MCPServer::run();
    if (hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    const bool headless = hasArgument(argc, argv, "--headless") || !hasDisplay();

    // One manager per user: a second one would start every tunnel again, its ssh processes
    // fighting the first one's for the ports, and both would write hosts.json. (The tool
    // server above only reads, so any number of those may run.)
    SingleInstance instance;
    if (!instance.acquire()) {
        if (headless) {
            std::fputs("ferrobay: Ferrobay is already running for this user; not starting a second one\n", stderr);
            return 1;
        }
        if (!instance.requestShowMainWindow())
            std::fputs("ferrobay: Ferrobay is already running for this user but did not answer\n", stderr);
        return 0;
    }
    if (headless)
        return Headless::run(argc, argv, &instance);

    // The windows live in a library beside the executable, so the other modes never load Qt Gui.
    // dlopen would search the paths of Qt Core, not ours, so the library is named by its path.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QLibrary ui(QFileInfo(exe).absolutePath() + QStringLiteral("/ferrobay-ui"));
    using RunDesktop = int (*)(int, char **, SingleInstance *);
    if (auto runDesktop = reinterpret_cast<RunDesktop>(ui.resolve("ferrobay_run_desktop")))
        return runDesktop(argc, argv, &instance);
    std::fputs("ferrobay: the desktop interface is not available; running headless\n", stderr);
    return Headless::run(argc, argv, &instance);
}
