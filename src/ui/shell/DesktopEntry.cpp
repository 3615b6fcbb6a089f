// The entry point that main.cpp resolves in desktop mode.
#include "manager/Headless.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT int ferrobay_run_desktop(int argc, char **argv)
{
    // Until the windows exist the desktop mode runs the tunnels without them.
    return Headless::run(argc, argv);
}
