// State of the windowing layer shared by its source files; not part of its
// interface.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pm.h"

class QAction;
class QEventLoop;
class QMenu;
class QMenuBar;
class QPainter;
class QTimer;

namespace pm {

// Texts cross the layer as bytes, one character each (Latin-1); a null text
// is an empty one.
inline QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
inline QString Latin1(const char* s) { return QString::fromLatin1(s ? s : ""); }
inline std::string Bytes(const QString& s) { return s.toLatin1().toStdString(); }

enum class Kind { Window, Frame, Menu, Button, Static, Entry, ListBox, Dialog, HelpInstance, ComboBox, Mle };

struct Window;

// The message queue of one thread. Posted messages wait in `msgs`, calls
// from other threads (a WinSendMsg, a beep) in `calls`; a write to the
// queue's event descriptor wakes the thread's event loop to take them. Only
// the queue's own lock and the descriptor pass anything between threads.
struct Queue {
    HMQ hmq = 0;
    std::thread::id thread;
    int wakeFd = -1;
    QObject* notifier = nullptr;  // lives on the queue's thread
    std::mutex m;
    std::deque<QMSG> msgs;
    std::deque<std::function<void()>> calls;
    bool alive = true;
    // Owner thread only: WinGetMsg is waiting inside the toolkit's event
    // processing at this loop level, and takes the messages itself.
    bool inGetMsg = false;
    int getMsgLevel = 0;
    // Owner thread only: the modal loops running (dialogs, message boxes),
    // innermost last, each with the call that ends it.
    struct Modal {
        std::function<void()> end;
        bool ended = false;
    };
    std::vector<Modal> modal;
    // Owner thread only: how many modal windows (dialogs, message boxes)
    // have been shown; input that waited while one opened was not meant for
    // the window it first went to.
    unsigned long modalShown = 0;
};

// One item of a menu (a submenu's item too).
struct MenuItem {
    USHORT id = 0;
    USHORT style = 0;
    USHORT attr = 0;
    QAction* action = nullptr;
    QMenu* submenu = nullptr;
    std::vector<MenuItem> items;
};

struct Timer {
    QTimer* timer = nullptr;
    bool pending = false;
};

struct Window {
    HWND hwnd = 0;
    Kind kind = Kind::Window;
    std::string cls;
    PFNWP proc = nullptr;
    ULONG style = 0;
    USHORT id = 0;
    HWND parent = 0;
    HWND owner = 0;
    std::shared_ptr<Queue> queue;
    QPointer<QWidget> widget;
    std::string text;  // frames, dialogs, windows of registered classes
    std::atomic<bool> destroyed{false};  // read by posting threads

    // frame: its client and menu bar
    HWND client = 0;
    HWND menu = 0;
    QMenuBar* menuBar = nullptr;
    std::vector<MenuItem> menuItems;  // menu windows
    std::vector<std::pair<ACCEL, QObject*>> accels;

    // dialogs
    bool dismissed = false;
    ULONG result = 0;
    QEventLoop* loop = nullptr;
    QPointer<QWidget> prevFocus;  // where the keyboard goes back to
    bool ownLife = false;  // opened by PmOpenDlg: destroyed once dismissed

    // help: the instance answering this frame or dialog
    HWND helpInstance = 0;

    std::map<ULONG, Timer> timers;

    // combination boxes: the height the program gave, the dropped list's included
    LONG dropCy = 0;
    // multi-line edits: the transfer buffer, and where the last import ended
    // on a CR whose LF may start the next one (-1: it did not)
    char* xferBuf = nullptr;
    ULONG xferSize = 0;
    LONG crAt = -1;
};
using WindowPtr = std::shared_ptr<Window>;

// ---- the window table (any thread)
WindowPtr Find(HWND hwnd);
HWND Register(const WindowPtr& w);
void Unregister(HWND hwnd);
std::vector<WindowPtr> Children(HWND parent);
std::vector<WindowPtr> AllWindows();
std::shared_ptr<Queue> CurrentQueue();
// Runs fn on the thread of the program's first queue (the toolkit's thread);
// false when there is none.
bool CallOnWindowThread(std::function<void()> fn);

// A modal loop of the current thread (a dialog, a message box) for as long
// as the object lives. A WM_QUIT reaching the front of the queue ends the
// innermost loop through `end` and stays queued, so that each loop outside
// it ends in turn and WinGetMsg finally takes it. Messages waiting when the
// loop begins are dispatched first; quitting() tells that a WM_QUIT was
// already waiting, so the loop must not run at all.
class ModalLoop {
public:
    explicit ModalLoop(std::function<void()> end);
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;
    bool quitting() const { return quitting_; }

private:
    std::shared_ptr<Queue> q_;
    bool quitting_ = false;
};

// Counts a modal window shown on the current thread (see Queue::modalShown).
void ModalShown();

// ---- messages
MRESULT Call(const WindowPtr& w, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- widgets
HWND HwndOf(const QWidget* widget);
void Bind(const WindowPtr& w, QWidget* widget);
QWidget* ParentWidget(HWND parent);
// Places a window at a position in its parent's coordinates (lower-left
// origin), sends WM_SIZE when its size changed, and keeps its children at
// their distance from its lower edge.
void Place(const WindowPtr& w, LONG x, LONG y, LONG cx, LONG cy);
int ParentHeight(const WindowPtr& w);
int ScreenHeight();
void LayoutFrame(const WindowPtr& frame);
QFont FontFromPresParam(const std::string& value, const QFont& fallback);
// Brings a window to the front where the platform can (not offscreen).
void Raise(QWidget* widget);

// The toolkit widgets of each kind (widgets.cpp).
QWidget* MakeWindowWidget(const WindowPtr& w, QWidget* parent);
QWidget* MakeFrameWidget(const WindowPtr& w);
QWidget* MakeButton(const WindowPtr& w, QWidget* parent);
QWidget* MakeStatic(const WindowPtr& w, QWidget* parent);
QWidget* MakeEntryField(const WindowPtr& w, QWidget* parent);
QWidget* MakeListBox(const WindowPtr& w, QWidget* parent);
QWidget* MakeDialogWidget(const WindowPtr& w, QWidget* parent);
MRESULT ButtonProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT StaticProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EntryFieldProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT ListBoxProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT FrameProc(HWND, ULONG, MPARAM, MPARAM);
// The list messages of list boxes and combination boxes: where LM_INSERTITEM
// puts `text` among `count` entries (textAt reads one), or -1 for an index
// that is none; and LM_QUERYITEMTEXT's copy into a buffer of `max` bytes.
int ListInsertPosition(SHORT index, int count, const std::function<QString(int)>& textAt, const QString& text);
int CopyItemText(const QString& text, char* buf, int max);
// The widget takes drops of files for the window (dragdrop.cpp).
void AcceptDrops(HWND hwnd, QWidget* widget);

// Check boxes and radio buttons (buttons.cpp), combination boxes
// (combobox.cpp), multi-line edits (mle.cpp).
bool IsCheckButtonStyle(ULONG style);
bool IsRadioButton(const WindowPtr& w);
// The checked radio button of w's group, or nullptr.
WindowPtr CheckedRadioOf(const WindowPtr& w);
QWidget* MakeCheckButton(const WindowPtr& w, QWidget* parent);
MRESULT CheckButtonProc(HWND, ULONG, MPARAM, MPARAM);
QWidget* MakeComboBox(const WindowPtr& w, QWidget* parent);
MRESULT ComboBoxProc(HWND, ULONG, MPARAM, MPARAM);
QWidget* MakeMle(const WindowPtr& w, QWidget* parent);
MRESULT MleProc(HWND, ULONG, MPARAM, MPARAM);
std::string ComboBoxText(const WindowPtr& w);
bool SetComboBoxText(const WindowPtr& w, const std::string& text);
std::string MleText(const WindowPtr& w);
void SetMleText(const WindowPtr& w, const std::string& text);

// The dialog manager's keys and focus (dlgnav.cpp). The items of a dialog
// in template order; the WS_GROUP group of an item; the item that Tab or
// Shift+Tab reaches from the focus (true when the focus moved); the item that
// gets the focus when a dialog opens.
std::vector<WindowPtr> DialogItems(HWND dlg);
std::vector<WindowPtr> GroupOf(const WindowPtr& item);
bool DialogTab(HWND dlg, bool next);
WindowPtr FirstTabStop(HWND dlg);
// Sends the owner WM_CONTROL (id, code) with the control's handle; also used
// for a control's gaining and losing the focus.
void NotifyOwner(HWND hwnd, USHORT code);
void NotifyFocus(QWidget* widget, HWND hwnd, USHORT setCode, USHORT killCode);
// WM_UPDATEFRAME: lays out a frame's or a dialog's action bar (a dialog
// grows upwards by the bar, so that its controls keep their places).
void UpdateFrame(const WindowPtr& w);

// Menus and accelerators (menus.cpp).
bool BuildMenu(const WindowPtr& frame, HMODULE hmod, ULONG id);
bool BuildAccelerators(const WindowPtr& frame, HMODULE hmod, ULONG id);
MRESULT MenuProc(HWND, ULONG, MPARAM, MPARAM);
std::string QtMnemonic(const std::string& text);

// Resources (resources.cpp); copies, safe from any thread.
bool FindMenu(HMODULE hmod, ULONG id, MENUDEF& out);
bool FindAccelTable(HMODULE hmod, ULONG id, ACCELTABLEDEF& out);
bool FindIcon(HMODULE hmod, ULONG id, ICONDEF& out);
bool FindDialog(HMODULE hmod, ULONG id, DLGTEMPLATEDEF& out);
bool FindHelpTable(HMODULE hmod, USHORT id, HELPTABLE& out);
bool FindHelpSubTable(HMODULE hmod, USHORT id, HELPSUBTABLEDEF& out);
bool FindHelpLibraryText(const std::string& name, std::string& text);

// Help (help.cpp).
// The frame or dialog a window belongs to (itself when it is one).
WindowPtr AppWindowOf(HWND hwnd);
// Help for an item (a control, a menu item, a message box) of an
// application window; false when no help instance answers it.
bool HelpForItem(HWND appWindow, USHORT item);
// WM_HELP and WM_SYSCOMMAND help requests reaching default processing.
bool HelpRequest(HWND hwnd, USHORT id);
void HelpWindowDestroyed(HWND hwnd);

// Test hooks and the event log (test.cpp).
void LogEvent(const std::string& line);
ULONG PreAnswer(const PMMSGBOXINFO& info);
ULONG TimerLimit();
void BeepHook(ULONG frequency, ULONG duration);

// Painting (gpi.cpp): the window being painted and its painter.
struct PaintContext {
    HWND hwnd = 0;
    QPainter* painter = nullptr;
    QRect rect;
};
void SetPaintContext(const PaintContext* ctx);

// Dialog units of a font: pixels per 4 horizontal and per 8 vertical units.
struct DlgUnits {
    int cx;  // average character width
    int cy;  // character height (maximum base-line extent)
};
DlgUnits UnitsOf(const QFont& font);

}  // namespace pm
