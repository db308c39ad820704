// Anchor block, message queues, the window table, sending and posting.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <future>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef ZQ_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include "pm/pmdisplay.h"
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

QApplication* g_app = nullptr;  // an Application, below
int g_argc = 1;
char g_arg0[256] = "pm";
char* g_argv[] = {g_arg0, nullptr};
int g_habs = 0;

// Any thread, with q.m held.
void Wake(Queue& q) {
    const std::uint64_t one = 1;
    if (q.wakeFd >= 0 && ::write(q.wakeFd, &one, sizeof one) < 0) {
        // The counter is full: a wake-up is pending anyway.
    }
}

// Puts a message at the end of a live queue and wakes its thread; false once
// the queue has been destroyed.
bool Enqueue(Queue& q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::lock_guard<std::mutex> lock(q.m);
    if (!q.alive) return false;
    QMSG m{};
    m.hwnd = hwnd;
    m.msg = msg;
    m.mp1 = mp1;
    m.mp2 = mp2;
    q.msgs.push_back(m);
    Wake(q);
    return true;
}

// The same for a call run on the queue's thread.
bool EnqueueCall(Queue& q, std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(q.m);
    if (!q.alive) return false;
    q.calls.push_back(std::move(fn));
    Wake(q);
    return true;
}

void RunCalls(Queue& q) {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(q.m);
            if (q.calls.empty()) return;
            fn = std::move(q.calls.front());
            q.calls.pop_front();
        }
        fn();
    }
}

void DispatchPending(Queue& q);

// The queue's thread woke up: calls from other threads run at once.
// WinGetMsg takes the messages itself when it is the loop running; any loop
// nested in it (a modal dialog, a message box) or a program that runs no
// WinGetMsg has them dispatched here.
void Woken(const std::shared_ptr<Queue>& q) {
    std::uint64_t n;
    while (::read(q->wakeFd, &n, sizeof n) > 0) {
    }
    RunCalls(*q);
    if (q->inGetMsg && QThread::currentThread()->loopLevel() == q->getMsgLevel) return;
    DispatchPending(*q);
}

// A timer message leaves its timer free to fire again once taken.
void Taken(const QMSG& m) {
    if (m.msg != WM_TIMER) return;
    if (WindowPtr w = Find(m.hwnd)) {
        auto it = w->timers.find(SHORT1FROMMP(m.mp1));
        if (it != w->timers.end()) it->second.pending = false;
    }
}

bool QuitAtFront(Queue& q) {
    std::lock_guard<std::mutex> lock(q.m);
    return !q.msgs.empty() && q.msgs.front().msg == WM_QUIT;
}

// WM_QUIT and what follows it stay for WinGetMsg; meeting it ends the
// innermost modal loop, as the program's end must not wait for a dialog.
void DispatchPending(Queue& q) {
    for (;;) {
        QMSG m;
        {
            std::lock_guard<std::mutex> lock(q.m);
            if (q.msgs.empty()) return;
            if (q.msgs.front().msg == WM_QUIT) break;
            m = q.msgs.front();
            q.msgs.pop_front();
        }
        Taken(m);
        if (WindowPtr w = Find(m.hwnd)) Call(w, m.msg, m.mp1, m.mp2);
    }
    if (q.modal.empty() || q.modal.back().ended) return;
    q.modal.back().ended = true;
    const std::function<void()> end = q.modal.back().end;
    end();
}

// Input comes after the messages posted before it, as PM's queue gives
// posted messages priority over input. A key that chooses a menu item posts
// its command; the keys typed after it belong to what that command opens (a
// dialog, a message box), never to the window behind it. The toolkit hands
// over the window system's events in batches, so the keys after a menu key
// would reach the main window before the posted command had run: here the
// messages waiting are dispatched first, and input that a modal window
// opened in front of meanwhile is dropped (it came before that window could
// take it).
bool IsInput(QEvent::Type t) {
    switch (t) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: return true;
    default: return false;
    }
}

// A window and the windows that own it (a menu's window owns the menu).
bool OwnedBy(const QWidget* window, const QWidget* owner) {
    for (const QWidget* w = window; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == owner) return true;
    return false;
}

// A window that a modal window (a dialog, a message box) blocks: every other
// window when it is modal for the whole program, else its owner and what
// that owner owns (its menus too), but never a window the modal one owns.
bool BlockedByModal(const QWidget* top) {
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == top || !w->isVisible() || w->windowModality() == Qt::NonModal || OwnedBy(top, w)) continue;
        if (w->windowModality() == Qt::ApplicationModal) return true;
        for (const QWidget* o = w->parentWidget() ? w->parentWidget()->window() : nullptr; o;
             o = o->parentWidget() ? o->parentWidget()->window() : nullptr)
            if (OwnedBy(top, o)) return true;
    }
    return false;
}

// The window a shortcut belongs to (its widget's, or its owner's).
const QWidget* ShortcutWindow(QObject* receiver) {
    QObject* o = receiver;
    while (o && !o->isWidgetType()) o = o->parent();
    return o ? static_cast<QWidget*>(o)->window() : nullptr;
}

// The toolkit on X keeps its own idea of the window with the keyboard and
// sends every key there. Under a window manager it can settle on a window a
// modal one blocks (focus passed to the owner and back to the modal window
// within one batch, or a click on a box under a notice), and the keys that
// reach the modal window are then dropped. The X input focus is what the
// user sees: when it is on a window of ours that takes input, the toolkit is
// told of it again; else the newest modal window is activated.
#ifdef ZQ_HAVE_XCB
bool RetellXFocus() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    const QWidget* holder = focus != XCB_NONE ? QWidget::find(focus) : nullptr;
    if (!holder || !holder->isWindow() || BlockedByModal(holder)) return false;
    xcb_focus_in_event_t in{};
    in.response_type = XCB_FOCUS_IN;
    in.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    in.event = focus;
    in.mode = XCB_NOTIFY_MODE_NORMAL;
    char event[32] = {};  // the size of every X event sent
    std::memcpy(event, &in, sizeof in);
    xcb_send_event(c, false, focus, XCB_EVENT_MASK_FOCUS_CHANGE, event);
    xcb_flush(c);
    return true;
}
#else
bool RetellXFocus() { return false; }
#endif

void KeyboardFromBlocked(QObject* window) {
    const QWidget* top = QWidget::find(static_cast<QWindow*>(window)->winId());
    if (!top || !BlockedByModal(top)) return;
    if (RetellXFocus()) return;
    if (QWidget* modal = QApplication::activeModalWidget()) modal->activateWindow();
}

bool PostedWaiting(Queue& q) {
    std::lock_guard<std::mutex> lock(q.m);
    return !q.msgs.empty() && q.msgs.front().msg != WM_QUIT;
}

class Application : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* e) override {
        if (e->spontaneous() && IsInput(e->type()) && !Deliverable(e)) return true;
        // A menu of a window that a modal window now blocks (opened before
        // the modal one showed) closes and takes none of the keys.
        if (e->spontaneous() && IsInput(e->type()) && receiver->isWidgetType())
            if (QWidget* top = static_cast<QWidget*>(receiver)->window();
                top->windowType() == Qt::Popup && BlockedByModal(top)) {
                top->close();
                return true;
            }
        // The toolkit checks its shortcuts (a menu's mnemonics, accelerators)
        // also for the keys of a window a modal window blocks; such a window
        // takes no input at all.
        if (e->type() == QEvent::Shortcut)
            if (const QWidget* top = ShortcutWindow(receiver); top && BlockedByModal(top)) return true;
        const bool result = QApplication::notify(receiver, e);
        // The toolkit gave the keyboard to a window; one that a modal window
        // blocks cannot take it.
        if (e->type() == QEvent::FocusIn && receiver->isWindowType()) KeyboardFromBlocked(receiver);
        return result;
    }

private:
    // False when the input is to be dropped.
    bool Deliverable(QEvent* e) {
        const bool key = e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress;
        if (key && dropKey_) {
            // The key press of a shortcut check already dropped goes too.
            const auto* k = static_cast<QKeyEvent*>(e);
            const bool same = e->type() == QEvent::KeyPress && k->key() == dropped_.key &&
                              k->timestamp() == dropped_.timestamp;
            dropKey_ = false;
            if (same) return false;
        }
        std::shared_ptr<Queue> q = CurrentQueue();
        if (!q || !PostedWaiting(*q)) return true;
        const unsigned long before = q->modalShown;
        DispatchPending(*q);
        if (q->modalShown == before) return true;
        if (e->type() == QEvent::ShortcutOverride) {
            // Taken as the window's own key, so that no shortcut acts on it;
            // its key press then comes and is dropped as well.
            const auto* k = static_cast<QKeyEvent*>(e);
            dropKey_ = true;
            dropped_ = {k->key(), k->timestamp()};
            e->accept();
        }
        return false;
    }

    struct Key {
        int key = 0;
        quint64 timestamp = 0;
    };
    bool dropKey_ = false;
    Key dropped_;
};

// Warnings of the toolkit that a user of the programs cannot act on stay off
// the terminal: the runtime directory the toolkit falls back to when the
// session gives none.
QtMessageHandler g_nextHandler = nullptr;
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (g_nextHandler) g_nextHandler(type, context, text);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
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

bool CallOnWindowThread(std::function<void()> fn) {
    std::shared_ptr<Queue> q;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        for (auto& [t, queue] : g_queues)
            if (!q || queue->hmq < q->hmq) q = queue;
    }
    return q && EnqueueCall(*q, std::move(fn));
}

MRESULT Call(const WindowPtr& w, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (!w || w->destroyed || !w->proc) return nullptr;
    WindowPtr keep = w;  // the procedure may destroy its own window
    return w->proc(w->hwnd, msg, mp1, mp2);
}

void ModalShown() {
    if (std::shared_ptr<Queue> q = CurrentQueue()) ++q->modalShown;
}

ModalLoop::ModalLoop(std::function<void()> end) : q_(CurrentQueue()) {
    if (!q_) return;
    DispatchPending(*q_);
    quitting_ = QuitAtFront(*q_);
    if (!quitting_) q_->modal.push_back(Queue::Modal{std::move(end), false});
}

ModalLoop::~ModalLoop() {
    if (!q_ || quitting_) return;
    q_->modal.pop_back();
    // The loop outside (another modal loop, or WinGetMsg) is woken to meet
    // the WM_QUIT that ended this one.
    std::lock_guard<std::mutex> lock(q_->m);
    if (!q_->msgs.empty() && q_->msgs.front().msg == WM_QUIT) Wake(*q_);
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
    return q && Enqueue(*q, hwnd, msg, mp1, mp2);
}

}  // namespace pm

using namespace pm;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PM_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PM_LEAK_CHECKED)
// The font library keeps its configuration until the process ends, and the
// toolkit never releases it: not a leak of the programs.
// Quietly: a report of the suppressions used would read as a finding.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __asan_default_options() { return "print_suppressions=0"; }
#endif

// ---- anchor block and queue

HAB WinInitialize(ULONG) {
    if (!QCoreApplication::instance()) {
        const std::string name = ProgramName();
        if (const std::string reason = PmNoDisplayReason(); !reason.empty()) {
            std::fprintf(stderr, "%s: no display could be opened (%s)\n", name.c_str(), reason.c_str());
            return 0;
        }
        static const bool filtering = [] {
            g_nextHandler = qInstallMessageHandler(FilterMessages);
            return true;
        }();
        (void)filtering;
        std::strncpy(g_arg0, name.c_str(), sizeof g_arg0 - 1);
        g_app = new Application(g_argc, g_argv);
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
    slot->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (slot->wakeFd < 0) {
        g_queues.erase(std::this_thread::get_id());
        return 0;
    }
    auto* notifier = new QSocketNotifier(slot->wakeFd, QSocketNotifier::Read);
    std::weak_ptr<Queue> weak = slot;
    QObject::connect(notifier, &QSocketNotifier::activated, [weak] {
        if (std::shared_ptr<Queue> q = weak.lock()) Woken(q);
    });
    slot->notifier = notifier;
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
    // Calls still waiting find no windows; their callers get their answer.
    RunCalls(*q);
    delete q->notifier;
    q->notifier = nullptr;
    ::close(q->wakeFd);
    q->wakeFd = -1;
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
        RunCalls(*q);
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
    return q && Enqueue(*q, NULLHANDLE, msg, mp1, mp2);
}

HAB WinQueryAnchorBlock(HWND hwnd) { return Find(hwnd) || hwnd == HWND_DESKTOP ? 1 : 0; }

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return Post(hwnd, msg, mp1, mp2); }

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr w = Find(hwnd);
    if (!w || w->destroyed) return nullptr;
    if (w->queue && w->queue->thread != std::this_thread::get_id()) {
        // Run on the window's thread and wait for the answer.
        auto answer = std::make_shared<std::promise<MRESULT>>();
        std::future<MRESULT> result = answer->get_future();
        if (!EnqueueCall(*w->queue, [answer, hwnd, msg, mp1, mp2] {
                answer->set_value(Call(Find(hwnd), msg, mp1, mp2));
            }))
            return nullptr;
        return result.get();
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
        w->proc = IsCheckButtonStyle(flStyle) ? CheckButtonProc : ButtonProc;
    } else if (cls == WC_COMBOBOX) {
        w->kind = Kind::ComboBox;
        w->proc = ComboBoxProc;
    } else if (cls == WC_MLE) {
        w->kind = Kind::Mle;
        w->proc = MleProc;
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
    case Kind::Button: widget = IsCheckButtonStyle(flStyle) ? MakeCheckButton(w, pw) : MakeButton(w, pw); break;
    case Kind::ComboBox: widget = MakeComboBox(w, pw); break;
    case Kind::Mle: widget = MakeMle(w, pw); break;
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
    case WM_UPDATEFRAME:
        UpdateFrame(w);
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
    if (p && (p->kind == Kind::Frame || p->kind == Kind::Dialog)) {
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
    CallOnWindowThread([] { QApplication::beep(); });
    return NO_ERROR;
}

BOOL WinAlarm(HWND, ULONG) {
    BeepHook(0, 0);
    CallOnWindowThread([] { QApplication::beep(); });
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
