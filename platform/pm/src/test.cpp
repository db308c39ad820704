// Test hooks, the event log and the bridge to the toolkit's widgets.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "internal.h"
#include "pm/pmqt.h"

namespace pm {
namespace {

// Guards the hooks and the limit below, and keeps log lines from different threads apart. It is
// not recursive, so a hook is copied under the lock and called after its release.
std::mutex g_mutex;
std::function<ULONG(const PMMSGBOXINFO&)> g_answerer;
std::function<void(ULONG, ULONG)> g_beepHook;
ULONG g_timerLimit = 0;
// Tells a limit of 0 set by a test from no limit set, where the environment decides.
bool g_timerLimitSet = false;

ULONG AnswerByName(const std::string& s) {
    static const std::map<std::string, ULONG> names{{"OK", MBID_OK},         {"CANCEL", MBID_CANCEL},
                                                   {"ABORT", MBID_ABORT},   {"RETRY", MBID_RETRY},
                                                   {"IGNORE", MBID_IGNORE}, {"YES", MBID_YES},
                                                   {"NO", MBID_NO},         {"ENTER", MBID_ENTER}};
    auto it = names.find(s);
    if (it != names.end()) return it->second;
    // A value that is no known name is read as a decimal number; text without leading digits gives
    // 0, which the callers take as no answer. Names must be in upper case.
    return static_cast<ULONG>(std::strtoul(s.c_str(), nullptr, 10));
}

// PM_MSGBOX_ANSWERS="111=OK,116=CANCEL,*=OK"
ULONG AnswerFromEnvironment(ULONG id) {
    const char* env = std::getenv("PM_MSGBOX_ANSWERS");
    if (!env) return 0;
    ULONG any = 0;
    std::istringstream in(env);
    std::string pair;
    while (std::getline(in, pair, ',')) {
        const auto eq = pair.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
        // The wildcard is only remembered, so an exact id wins wherever it stands:
        // "*=OK,116=CANCEL" gives CANCEL for 116 and OK for the others.
        if (key == "*") any = AnswerByName(value);
        else if (std::strtoul(key.c_str(), nullptr, 10) == id) return AnswerByName(value);
    }
    return any;
}

}  // namespace

void LogEvent(const std::string& line) {
    const char* path = std::getenv("PM_EVENT_LOG");
    if (!path || !*path) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Opened for appending and closed for each line, so that the line is handed over before the
    // call returns.
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Asks the test's answerer first, then the environment. A 0 from the answerer passes the question
// on; a 0 from here means that neither had an answer.
ULONG PreAnswer(const PMMSGBOXINFO& info) {
    std::function<ULONG(const PMMSGBOXINFO&)> answerer;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        answerer = g_answerer;
    }
    if (answerer)
        if (ULONG a = answerer(info)) return a;
    return AnswerFromEnvironment(info.idWindow);
}

ULONG TimerLimit() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_timerLimitSet) return g_timerLimit;
    const char* env = std::getenv("PM_TIMER_LIMIT_MS");
    return env ? static_cast<ULONG>(std::strtoul(env, nullptr, 10)) : 0;
}

void BeepHook(ULONG frequency, ULONG duration) {
    std::function<void(ULONG, ULONG)> hook;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        hook = g_beepHook;
    }
    // LogEvent takes the same mutex, so the block above has to end before this call.
    LogEvent("beep " + std::to_string(frequency) + " " + std::to_string(duration));
    if (hook) hook(frequency, duration);
}

}  // namespace pm

using namespace pm;

void PmTestAnswerMessageBoxes(std::function<ULONG(const PMMSGBOXINFO&)> answerer) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answerer = std::move(answerer);
}

void PmTestSetTimerLimit(ULONG ms) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_timerLimit = ms;
    g_timerLimitSet = true;
}

void PmTestOnBeep(std::function<void(ULONG, ULONG)> hook) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_beepHook = std::move(hook);
}

BOOL PmSaveWindowImage(HWND hwnd, PCSZ pszHostPath) {
    WindowPtr w = Find(hwnd);
    if (!w || !w->widget || !pszHostPath) return FALSE;
    // grab() has the widget paint itself into a pixmap, so windows lying over it do not show in
    // the image.
    return w->widget->grab().save(QString::fromLocal8Bit(pszHostPath), "PNG") ? TRUE : FALSE;
}

BOOL PmTestRunUntil(const std::function<bool()>& done, ULONG timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait below now and then, so that the time limit is seen.
    QTimer tick;
    tick.start(20);
    while (!done()) {
        // The limit is checked only between rounds of events, so a slow handler can overrun it.
        // The condition gets one last look, as it may have come true since the loop tested it.
        if (clock.elapsed() >= static_cast<qint64>(timeoutMs)) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return TRUE;
}

QWidget* PmWidgetFromHwnd(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    return w ? w->widget.data() : nullptr;
}

HWND PmHwndFromWidget(const QWidget* widget) { return HwndOf(widget); }
