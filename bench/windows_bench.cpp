// The PAC editor on a 1 MB PAC: the event-loop time of one keystroke, colouring included
// (goal: under 16 ms), and opening the settings window (goal: under 100 ms).
#include "manager/TunnelManager.h"
#include "pac/PacGenerator.h"
#include "pac/PacServer.h"
#include "platform/Settings.h"
#include "ui/windows/PacEditorView.h"
#include "ui/windows/PacHighlighter.h"
#include "ui/windows/PacTextEditor.h"
#include "ui/windows/SettingsView.h"
#include "update/Updater.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// A PAC of about 1 MB as the generator writes it: 200 hosts with 60 patterns each.
QString largePac()
{
    QList<SSHHost> hosts;
    for (int h = 0; h < 200; ++h) {
        SSHHost host;
        host.name = u"Host %1"_s.arg(h);
        host.hostname = u"h%1.example.com"_s.arg(h);
        ForwardingRule rule;
        rule.type = ForwardingType::Dynamic;
        rule.bindPort = 20000 + h;
        QStringList patterns;
        for (int p = 0; p < 60; ++p)
            patterns.append(u"*.service%1.h%2.internal.example"_s.arg(p).arg(h));
        rule.pacPatterns = patterns.join(u'\n');
        host.forwardingRules = {rule};
        hosts.append(host);
    }
    QStringList exceptions;
    for (int e = 0; e < 20; ++e)
        exceptions.append(u"direct%1.example.com"_s.arg(e));
    return PacGenerator::generate(hosts, exceptions);
}

struct Home
{
    QTemporaryDir dir;
    Home()
    {
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + u"/config"_s).toUtf8());
        qputenv("XDG_DATA_HOME", (dir.path() + u"/data"_s).toUtf8());
        qputenv("XDG_STATE_HOME", (dir.path() + u"/state"_s).toUtf8());
    }
};

TunnelManagerOptions managerOptions(const Home &home, QSettings *settings)
{
    TunnelManagerOptions options;
    options.hostsFile = home.dir.path() + u"/data/hosts.json"_s;
    options.logDir = home.dir.path() + u"/logs"_s;
    options.askpassDir = home.dir.path();
    options.settings = settings;
    options.startPacServer = false;
    return options;
}

// CPU time of this thread: on a shared, loaded machine the wall clock also counts the time
// other programs ran, which no code of ours can shorten.
double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Turns
{
    double longest = 0; // the longest single turn of the event loop, ms of CPU
    double total = 0;   // all turns together
    double longestWall = 0;
};

// Runs the event loop until nothing is left to do.
Turns drain(PacHighlighter *highlighter)
{
    Turns turns;
    for (int idle = 0; idle < 3;) {
        QElapsedTimer wall;
        wall.start();
        const double start = threadMs();
        QCoreApplication::processEvents();
        const double spent = threadMs() - start;
        turns.longestWall = std::max(turns.longestWall, wall.nsecsElapsed() / 1e6);
        turns.longest = std::max(turns.longest, spent);
        turns.total += spent;
        idle = highlighter->isSettled() ? idle + 1 : 0;
    }
    return turns;
}

struct Editor
{
    Home home;
    std::unique_ptr<QSettings> settings = Settings::open(home.dir.path() + u"/settings.conf"_s);
    TunnelManager manager{managerOptions(home, settings.get())};
    std::unique_ptr<PacEditorView> view;

    Editor()
    {
        static const QString pac = largePac();
        manager.pacServer()->setContent(pac);
        view = std::make_unique<PacEditorView>(manager);
        view->resize(900, 700);
        view->show();
        view->editor()->highlighter()->settle();
        QPlainTextEdit *text = view->editor()->textView();
        QTextCursor cursor(text->document()->findBlockByNumber(text->document()->blockCount() / 2));
        cursor.movePosition(QTextCursor::EndOfBlock);
        text->setTextCursor(cursor);
        text->setFocus();
        text->ensureCursorVisible();
        drain(view->editor()->highlighter());
    }
};

// One keystroke: the key event with everything it triggers synchronously (the edit, the
// colouring of the lines it affects, the layout), then every event-loop turn it leads to,
// painting included. The time reported is the longest of those turns: what the user waits.
void keystroke(benchmark::State &state, Qt::Key key, QChar character)
{
    Editor editor;
    QPlainTextEdit *text = editor.view->editor()->textView();
    PacHighlighter *highlighter = editor.view->editor()->highlighter();
    double worst = 0;
    double sum = 0;
    double all = 0;
    double wallWorst = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const double start = threadMs();
        QTest::keyClick(text, key, Qt::NoModifier);
        const double keyWall = wall.nsecsElapsed() / 1e6;
        const double keyMs = threadMs() - start;
        const Turns after = drain(highlighter);
        wallWorst = std::max({wallWorst, keyWall, after.longestWall});
        const double turnMs = std::max(keyMs, after.longest);
        state.SetIterationTime(turnMs / 1000);
        worst = std::max(worst, turnMs);
        sum += turnMs;
        all += keyMs + after.total;
        // Backspace restores the text, so every keystroke meets the same 1 MB.
        QTest::keyClick(text, Qt::Key_Backspace);
        drain(highlighter);
    }
    Q_UNUSED(character);
    state.counters["worst_turn_ms"] = worst;
    state.counters["mean_turn_ms"] = sum / double(state.iterations());
    state.counters["all_turns_ms"] = all / double(state.iterations());
    state.counters["worst_turn_wall_ms"] = wallWorst;
    state.counters["pac_bytes"] = double(text->toPlainText().toUtf8().size());
}

void BM_KeystrokeLetter(benchmark::State &state)
{
    keystroke(state, Qt::Key_A, u'a');
}

// A quote flips every later string: the recolouring runs on in slices after the keystroke.
void BM_KeystrokeQuote(benchmark::State &state)
{
    keystroke(state, Qt::Key_QuoteDbl, u'"');
}

void BM_KeystrokeReturn(benchmark::State &state)
{
    keystroke(state, Qt::Key_Return, u'\n');
}

// For comparison: colouring the whole text with the four expressions, what recolouring
// everything on each keystroke would cost.
void BM_FullPassOver1MB(benchmark::State &state)
{
    const QString pac = largePac();
    for (auto _ : state)
        benchmark::DoNotOptimize(PacHighlighter::fullPass(pac));
    state.counters["pac_bytes"] = double(pac.toUtf8().size());
}

void BM_OpenSettingsWindow(benchmark::State &state)
{
    Home home;
    auto settings = Settings::open(home.dir.path() + u"/settings.conf"_s);
    TunnelManager manager(managerOptions(home, settings.get()));
    UpdaterOptions updaterOptions;
    updaterOptions.settings = settings.get();
    Updater updater(updaterOptions);
    for (auto _ : state) {
        SettingsView view(manager, updater, {});
        view.show();
        QCoreApplication::processEvents();
        view.repaint();
    }
}

int coldSettings()
{
    Home home;
    auto settings = Settings::open(home.dir.path() + u"/settings.conf"_s);
    TunnelManager manager(managerOptions(home, settings.get()));
    UpdaterOptions updaterOptions;
    updaterOptions.settings = settings.get();
    Updater updater(updaterOptions);
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadMs();
    SettingsView view(manager, updater, {});
    view.show();
    QCoreApplication::processEvents();
    view.repaint();
    std::printf("%.2f %.2f\n", clock.nsecsElapsed() / 1e6, threadMs() - cpuStart);
    return 0;
}

} // namespace

BENCHMARK(BM_KeystrokeLetter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_KeystrokeQuote)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_KeystrokeReturn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_FullPassOver1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSettingsWindow)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--cold-settings") == 0)
        return coldSettings();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
