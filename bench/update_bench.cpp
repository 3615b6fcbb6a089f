// How long the checks that run between download and swap take on release-sized input.
#include "update/BundleSeal.h"
#include "update/UpdateSteps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(1024 * 1024, 'x');
    for (qint64 written = 0; written < size; written += block.size())
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
}

// A 64 MiB archive, hashed in pieces.
void checksum(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"update.zip"_s);
    writeFile(archive, 64 * 1024 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(UpdateSteps::verifyChecksum(archive, u"00"_s));
    state.SetBytesProcessed(state.iterations() * 64 * 1024 * 1024);
}
BENCHMARK(checksum)->Unit(benchmark::kMillisecond);

// A bundle of many small resources and one large executable, as the seal check walks it.
void sealWalk(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(u"Ferrobay.app"_s);
    writeFile(bundle + u"/Contents/MacOS/ferrobay"_s, 20 * 1024 * 1024);
    for (int i = 0; i < state.range(0); ++i)
        writeFile(bundle + u"/Contents/Resources/icons/%1.svg"_s.arg(i), 4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(BundleSeal::entries(bundle));
}
BENCHMARK(sealWalk)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
