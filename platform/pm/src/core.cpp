// Anchor block, message queues, the window table, sending and posting.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <cstring>

#include "internal.h"

namespace pm {
namespace {

std::mutex g_tableMutex;
std::map<HWND, WindowPtr> g_windows;
HWND g_nextHandle = 0x100;
std::map<std::thread::id, std::shared_ptr<Queue>> g_queues;
HMQ g_nextQueue = 1;

struct ClassInfo {
    PFNWP proc;
    ULONG style;
};
std::map<std::string, ClassInfo> g_classes;  // window thread only

const QEvent::Type kWake = static_cast<QEvent::Type>(QEvent::User + 1);

QApplication* g_app = nullptr;
int g_argc = 1;
char g_arg0[256] = "pm";
char* g_argv[] = {g_arg0, nullptr};
int g_habs = 0;

void DispatchPending(Queue& q);

// Receives the wake events of one queue on its thread.
class Pump : public QObject {
public:
    explicit Pump(std::shared_ptr<Queue> q) : q_(std::move(q)) {}
    bool event(QEvent* e) override {
        if (e->type() != kWake) return QObject::event(e);
        // WinGetMsg takes the messages itself when it is the loop running;
        // any loop nested in it (a modal dialog, a message box) or a program
        // that runs no WinGetMsg has them dispatched here.
        if (q_->inGetMsg && QThread::currentThread()->loopLevel() == q_->getMsgLevel) return true;
        DispatchPending(*q_);
        return true;
    }

private:
    std::shared_ptr<Queue> q_;
};

void Wake(Queue& q) {
    if (q.pump) QCoreApplication::postEvent(q.pump, new QEvent(kWake));
}

// A timer message leaves its timer free to fire again once taken.
void Taken(const QMSG& m) {
    if (m.msg != WM_TIMER) return;
    if (WindowPtr w = Find(m.hwnd)) {
        auto it = w->timers.find(SHORT1FROMMP(m.mp1));
        if (it != w->timers.end()) it->second.pending = false;
    }
}

void DispatchPending(Queue& q) {
    for (;;) {
        QMSG m;
        {
            std::lock_guard<std::mutex> lock(q.m);
            // WM_QUIT and what follows it stay for WinGetMsg.
            if (q.msgs.empty() || q.msgs.front().msg == WM_QUIT) return;
            m = q.msgs.front();
            q.msgs.pop_front();
        }
        Taken(m);
        if (WindowPtr w = Find(m.hwnd)) Call(w, m.msg, m.mp1, m.mp2);
    }
}

std::string ProgramName() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "pm";
    path[n] = 0;
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

WindowPtr Find(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto it = g_windows.find(hwnd);
    return it == g_windows.end() ? nullptr : it->second;
}

HWND Register(const WindowPtr& w) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    w->hwnd = g_nextHandle++;
    g_windows[w->hwnd] = w;
    return w->hwnd;
}

void Unregister(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    g_windows.erase(hwnd);
}

std::vector<WindowPtr> Children(HWND parent) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    std::vector<WindowPtr> out;
    for (auto& [h, w] : g_windows)
        if (w->parent == parent) out.push_back(w);
    return out;
}

std::vector<WindowPtr> AllWindows() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    std::vector<WindowPtr> out;
    for (auto& [h, w] : g_windows) out.push_back(w);
    return out;
}

std::shared_ptr<Queue> CurrentQueue() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto it = g_queues.find(std::this_thread::get_id());
    return it == g_queues.end() ? nullptr : it->second;
}

MRESULT Call(const WindowPtr& w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (!w || w->destroyed || !w->proc) return nullptr;
    WindowPtr keep = w;  // the procedure may destroy its own window
    return w->proc(w->hwnd, msg, mp1, mp2);
}

BOOL Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::shared_ptr<Queue> q;
    if (hwnd == NULLHANDLE) {
        q = CurrentQueue();
    } else {
        WindowPtr w = Find(hwnd);
        if (!w || w->destroyed) return FALSE;
        q = w->queue;
    }
    if (!q) return FALSE;
    {
        std::lock_guard<std::mutex> lock(q->m);
        if (!q->alive) return FALSE;
        QMSG m{};
        m.hwnd = hwnd;
        m.msg = msg;
        m.mp1 = mp1;
        m.mp2 = mp2;
        q->msgs.push_back(m);
        Wake(*q);
    }
    return TRUE;
}

}  // namespace pm

using namespace pm;

// ---- anchor block and queue

HAB WinInitialize(ULONG) {
    if (!QCoreApplication::instance()) {
        const std::string name = ProgramName();
        std::strncpy(g_arg0, name.c_str(), sizeof g_arg0 - 1);
        g_app = new QApplication(g_argc, g_argv);
        // Closing the last window ends nothing: the programs decide.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return 0;
    ++g_habs;
    return 1;
}

BOOL WinTerminate(HAB hab) {
    if (hab != 1 || g_habs == 0) return FALSE;
    --g_habs;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
    if (hab != 1 || !QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return 0;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto& slot = g_queues[std::this_thread::get_id()];
    if (slot) return 0;  // one queue a thread
    slot = std::make_shared<Queue>();
    slot->hmq = g_nextQueue++;
    slot->thread = std::this_thread::get_id();
    slot->pump = new Pump(slot);
    return slot->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    std::shared_ptr<Queue> q = CurrentQueue();
    if (!q || q->hmq != hmq) return FALSE;
    // Windows still open go with their queue.
    std::vector<HWND> left;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        for (auto& [h, w] : g_windows)
            if (w->queue == q && (w->parent == HWND_DESKTOP || w->parent == HWND_OBJECT)) left.push_back(h);
    }
    for (HWND h : left) WinDestroyWindow(h);
    {
        std::lock_guard<std::mutex> lock(q->m);
        q->alive = false;
        q->msgs.clear();
    }
    delete q->pump;
    q->pump = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        g_queues.erase(std::this_thread::get_id());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return TRUE;
}

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND, ULONG, ULONG) {
    std::shared_ptr<Queue> q = CurrentQueue();
    if (!q || !pqmsg) return FALSE;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(q->m);
            if (!q->msgs.empty()) {
                *pqmsg = q->msgs.front();
                q->msgs.pop_front();
                break;
            }
        }
        q->inGetMsg = true;
        q->getMsgLevel = QThread::currentThread()->loopLevel();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        q->inGetMsg = false;
    }
    Taken(*pqmsg);
    return pqmsg->msg != WM_QUIT;
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
    if (!pqmsg) return nullptr;
    return Call(Find(pqmsg->hwnd), pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::shared_ptr<Queue> q;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        for (auto& [t, queue] : g_queues)
            if (queue->hmq == hmq) q = queue;
    }
    if (!q) return FALSE;
    std::lock_guard<std::mutex> lock(q->m);
    if (!q->alive) return FALSE;
    QMSG m{};
    m.msg = msg;
    m.mp1 = mp1;
    m.mp2 = mp2;
    q->msgs.push_back(m);
    Wake(*q);
    return TRUE;
}

HAB WinQueryAnchorBlock(HWND hwnd) { return Find(hwnd) || hwnd == HWND_DESKTOP ? 1 : 0; }

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return Post(hwnd, msg, mp1, mp2); }

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr w = Find(hwnd);
    if (!w || w->destroyed) return nullptr;
    if (w->queue && w->queue->thread != std::this_thread::get_id()) {
        // Run on the window's thread and wait for the answer.
        MRESULT r = nullptr;
        QObject* pump = w->queue->pump;
        if (!pump) return nullptr;
        QMetaObject::invokeMethod(
            pump, [&] { r = Call(Find(hwnd), msg, mp1, mp2); }, Qt::BlockingQueuedConnection);
        return r;
    }
    return Call(w, msg, mp1, mp2);
}

// ---- classes and windows

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG) {
    if (!pszClassName || !*pszClassName || !pfnWndProc || pszClassName[0] == '#') return FALSE;
    g_classes[pszClassName] = ClassInfo{pfnWndProc, flStyle};
    return TRUE;
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND, ULONG id, PVOID pCtlData, PVOID pPresParams) {
    (void)pPresParams;
    std::shared_ptr<Queue> q = CurrentQueue();
    if (!q || !pszClass) return 0;
    WindowPtr parent = Find(hwndParent);
    if (!parent && hwndParent != HWND_DESKTOP && hwndParent != HWND_OBJECT) return 0;
    auto w = std::make_shared<Window>();
    w->cls = pszClass;
    w->style = flStyle;
    w->id = static_cast<USHORT>(id);
    w->parent = hwndParent;
    w->owner = hwndOwner;
    w->queue = q;
    w->text = pszName ? pszName : "";
    QWidget* pw = ParentWidget(hwndParent);
    const std::string cls = pszClass;
    if (cls == WC_BUTTON) {
        w->kind = Kind::Button;
        w->proc = ButtonProc;
    } else if (cls == WC_STATIC) {
        w->kind = Kind::Static;
        w->proc = StaticProc;
    } else if (cls == WC_ENTRYFIELD) {
        w->kind = Kind::Entry;
        w->proc = EntryFieldProc;
    } else if (cls == WC_LISTBOX) {
        w->kind = Kind::ListBox;
        w->proc = ListBoxProc;
    } else {
        auto it = g_classes.find(cls);
        if (it == g_classes.end()) return 0;
        w->kind = Kind::Window;
        w->proc = it->second.proc;
    }
    Register(w);
    QWidget* widget = nullptr;
    switch (w->kind) {
    case Kind::Button: widget = MakeButton(w, pw); break;
    case Kind::Static: widget = MakeStatic(w, pw); break;
    case Kind::Entry: widget = MakeEntryField(w, pw); break;
    case Kind::ListBox: widget = MakeListBox(w, pw); break;
    default: widget = MakeWindowWidget(w, pw); break;
    }
    Bind(w, widget);
    if (Call(w, WM_CREATE, pCtlData, nullptr) != nullptr) {
        WinDestroyWindow(w->hwnd);
        return 0;
    }
    if (w->destroyed) return 0;
    Place(w, x, y, cx, cy);
    if (flStyle & WS_DISABLED) widget->setEnabled(false);
    if (flStyle & WS_VISIBLE) widget->show();
    return w->hwnd;
}

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources, PHWND phwndClient) {
    std::shared_ptr<Queue> q = CurrentQueue();
    if (!q || (hwndParent != HWND_DESKTOP && !Find(hwndParent))) return 0;
    const ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
    auto f = std::make_shared<Window>();
    f->kind = Kind::Frame;
    f->cls = WC_FRAME;
    f->proc = FrameProc;
    f->style = flStyle;
    f->id = static_cast<USHORT>(idResources);
    f->parent = hwndParent;
    f->owner = 0;
    f->queue = q;
    f->text = pszTitle ? pszTitle : "";
    Register(f);
    QWidget* widget = MakeFrameWidget(f);
    Bind(f, widget);
    widget->setWindowTitle(QString::fromLocal8Bit(f->text.c_str()));
    bool ok = true;
    if (fcf & FCF_MENU) ok = BuildMenu(f, hmod, idResources);
    if (ok && (fcf & FCF_ACCELTABLE)) ok = BuildAccelerators(f, hmod, idResources);
    if (ok && (fcf & FCF_ICON)) {
        ICONDEF icon;
        if (FindIcon(hmod, idResources, icon)) {
            std::vector<const char*> lines;
            for (auto& l : icon.xpm) lines.push_back(l.c_str());
            lines.push_back(nullptr);
            widget->setWindowIcon(QIcon(QPixmap(lines.data())));
        }
    }
    Qt::WindowFlags wf = Qt::Window | Qt::CustomizeWindowHint;
    if (fcf & FCF_TITLEBAR) wf |= Qt::WindowTitleHint;
    if (fcf & FCF_SYSMENU) wf |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (fcf & FCF_MINBUTTON) wf |= Qt::WindowMinimizeButtonHint;
    if (fcf & FCF_MAXBUTTON) wf |= Qt::WindowMaximizeButtonHint;
    widget->setWindowFlags(wf);
    if (!ok) {
        WinDestroyWindow(f->hwnd);
        return 0;
    }
    if (pszClientClass && *pszClientClass) {
        HWND client = WinCreateWindow(f->hwnd, pszClientClass, nullptr, styleClient | WS_VISIBLE, 0, 0, 0, 0,
                                      f->hwnd, HWND_TOP, FID_CLIENT, nullptr, nullptr);
        if (!client) {
            WinDestroyWindow(f->hwnd);
            return 0;
        }
        f->client = client;
    }
    if (phwndClient) *phwndClient = f->client;
    if (fcf & FCF_SHELLPOSITION) {
        // Where the shell puts a new window: an eighth in from the upper
        // left corner, three quarters of the screen.
        const QRect s = QGuiApplication::primaryScreen()->availableGeometry();
        const int cx = s.width() * 3 / 4, cy = s.height() * 3 / 4;
        Place(f, s.width() / 8, ScreenHeight() - s.height() / 8 - cy, cx, cy);
    }
    if (flStyle & WS_VISIBLE) widget->show();
    return f->hwnd;
}

namespace {

void DestroyTree(const WindowPtr& w) {
    if (w->destroyed) return;
    Call(w, WM_DESTROY, nullptr, nullptr);
    for (const WindowPtr& c : Children(w->hwnd)) DestroyTree(c);
    w->destroyed = true;
    for (auto& [id, t] : w->timers) delete t.timer;
    w->timers.clear();
    if (w->loop) {
        w->dismissed = true;
        w->loop->quit();
    }
    HelpWindowDestroyed(w->hwnd);
    Unregister(w->hwnd);
}

}  // namespace

BOOL WinDestroyWindow(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    if (!w || w->destroyed) return FALSE;
    QPointer<QWidget> widget = w->widget;
    DestroyTree(w);
    if (widget) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    return TRUE;
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr w = Find(hwnd);
    if (!w) return nullptr;
    switch (msg) {
    case WM_CLOSE:
        // Ends the message loop of the window's thread.
        Post(NULLHANDLE, WM_QUIT, nullptr, nullptr);
        return nullptr;
    case WM_HELP:
        HelpRequest(hwnd, SHORT1FROMMP(mp1));
        return nullptr;
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE) {
            WindowPtr app = AppWindowOf(hwnd);
            HWND target = app && app->client ? app->client : (app ? app->hwnd : hwnd);
            Post(target, WM_CLOSE, nullptr, nullptr);
        } else {
            HelpRequest(hwnd, SHORT1FROMMP(mp1));
        }
        return nullptr;
    default:
        (void)mp2;
        return nullptr;
    }
}

PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
    WindowPtr w = Find(hwnd);
    if (!w || !pfnwp) return nullptr;
    PFNWP old = w->proc;
    w->proc = pfnwp;
    return old;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
    WindowPtr w = Find(hwnd);
    return w && !w->destroyed;
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
    WindowPtr p = Find(hwndParent);
    if (p && p->kind == Kind::Frame) {
        if (id == FID_CLIENT) return p->client;
        if (id == FID_MENU) return p->menu;
    }
    for (const WindowPtr& c : Children(hwndParent))
        if (c->id == id && !c->destroyed) return c->hwnd;
    return 0;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
    WindowPtr w = Find(hwnd);
    if (!w) return 0;
    if (cmd == QW_PARENT) return w->parent;
    if (cmd == QW_OWNER) return w->owner;
    return 0;
}

USHORT WinQueryWindowID(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    return w ? w->id : 0;
}

BOOL WinQueryWindowProcess(HWND hwnd, PPID ppid, PTID ptid) {
    if (!Find(hwnd)) return FALSE;
    if (ppid) *ppid = static_cast<PID>(::getpid());
    if (ptid) *ptid = 1;  // windows live on the program's first thread
    return TRUE;
}

// ---- timers

ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
    WindowPtr w = Find(hwnd);
    if (!w || !w->widget || w->queue->thread != std::this_thread::get_id()) return 0;
    Timer& t = w->timers[idTimer];
    if (!t.timer) {
        t.timer = new QTimer(w->widget);
        QObject::connect(t.timer, &QTimer::timeout, [hwnd, idTimer] {
            WindowPtr tw = Find(hwnd);
            if (!tw) return;
            auto it = tw->timers.find(idTimer);
            if (it == tw->timers.end() || it->second.pending) return;
            it->second.pending = true;
            Post(hwnd, WM_TIMER, MPFROMSHORT(static_cast<USHORT>(idTimer)), nullptr);
        });
    }
    ULONG ms = dtTimeout;
    if (ULONG limit = TimerLimit(); limit && ms > limit) ms = limit;
    t.timer->start(static_cast<int>(ms));
    return idTimer ? idTimer : 1;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
    WindowPtr w = Find(hwnd);
    if (!w) return FALSE;
    auto it = w->timers.find(idTimer);
    if (it == w->timers.end()) return FALSE;
    delete it->second.timer;
    w->timers.erase(it);
    return TRUE;
}

// ---- beeps, the task list

APIRET DosBeep(ULONG frequency, ULONG duration) {
    if (frequency < 0x25 || frequency > 0x7FFF) return 395;  // ERROR_INVALID_FREQUENCY
    BeepHook(frequency, duration);
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
    return NO_ERROR;
}

BOOL WinAlarm(HWND, ULONG) {
    BeepHook(0, 0);
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
    return TRUE;
}

HSWITCH WinAddSwitchEntry(PSWCNTRL pswctl) {
    if (!pswctl) return 0;
    WindowPtr w = Find(pswctl->hwnd);
    if (!w || !w->widget) return 0;
    char title[MAXNAMEL + 5] = {};
    std::memcpy(title, pswctl->szSwtitle, MAXNAMEL + 4);
    w->widget->window()->setWindowTitle(QString::fromLocal8Bit(title));
    return pswctl->hwnd;
}

ULONG WinRemoveSwitchEntry(HSWITCH hsw) { return Find(hsw) ? 0 : 1; }
