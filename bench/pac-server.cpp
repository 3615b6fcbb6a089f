// The PAC server alone, serving a file's text, for pac-serve.sh: bench_pac_server PORT FILE.
// Prints "ready" once it listens, then runs until killed.
#include "pac/PacServer.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT FILE\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    PacServer server(quint16(std::atoi(argv[1])));
    server.setContent(QString::fromUtf8(file.readAll()));
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("ready %u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
