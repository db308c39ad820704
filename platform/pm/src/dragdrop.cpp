// Direct manipulation over the toolkit's drag and drop: the drag information
// and its string handles, the drag-over answer turned into the toolkit's
// accept or ignore, and the test hooks that drive a drag as another program
// would.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include <cstring>

#include "internal.h"
#include "os2/drives.h"

namespace pm {
namespace {

thread_local ERRORID t_lastError = 0;

BOOL Fail(USHORT error) {
    t_lastError = MAKEERRORID(SEVERITY_ERROR, error);
    return FALSE;
}

// One drag over one window, as the procedure sees it.
struct DragBlock {
    DRAGINFO info{};
    std::vector<DRAGITEM> items;
    std::vector<HSTR> strings;  // every handle made for it
    bool sameProgram = false;   // its source is a window of this program
    bool accessed = false;
    bool allocated = false;     // by DrgAllocDraginfo: the program is its source
};

std::mutex g_dragMutex;
std::map<PDRAGINFO, std::unique_ptr<DragBlock>> g_blocks;
std::map<HSTR, std::string> g_strings;
HSTR g_nextString = 1;
// Set by the test hooks: the next drags start in this program.
bool g_testSameProgram = false;

// With g_dragMutex held.
DragBlock* BlockOf(PDRAGINFO p) {
    auto it = g_blocks.find(p);
    return it == g_blocks.end() ? nullptr : it->second.get();
}

// With g_dragMutex held.
HSTR NewString(const std::string& s) {
    const HSTR h = g_nextString++;
    g_strings[h] = s;
    return h;
}

// A string the drag's end deletes.
HSTR MakeString(DragBlock& b, const std::string& s) {
    const HSTR h = NewString(s);
    b.strings.push_back(h);
    return h;
}

void DeleteStrings(DragBlock& b) {
    for (HSTR h : b.strings) g_strings.erase(h);
    b.strings.clear();
}

USHORT OperationOfKeys(Qt::KeyboardModifiers keys) {
    const bool ctrl = keys & Qt::ControlModifier, shift = keys & Qt::ShiftModifier;
    if (ctrl && shift) return DO_LINK;
    if (ctrl) return DO_COPY;
    if (shift) return DO_MOVE;
    return DO_DEFAULT;
}

Qt::KeyboardModifiers KeysOfOperation(USHORT op) {
    switch (op) {
    case DO_COPY: return Qt::ControlModifier;
    case DO_MOVE: return Qt::ShiftModifier;
    case DO_LINK: return Qt::ControlModifier | Qt::ShiftModifier;
    default: return Qt::NoModifier;
    }
}

USHORT OperationOfAction(Qt::DropAction a) {
    switch (a) {
    case Qt::CopyAction: return DO_COPY;
    case Qt::MoveAction: return DO_MOVE;
    case Qt::LinkAction: return DO_LINK;
    default: return 0;
    }
}

Qt::DropAction ActionOfOperation(USHORT op) {
    switch (op) {
    case DO_COPY: return Qt::CopyAction;
    case DO_MOVE: return Qt::MoveAction;
    case DO_LINK: return Qt::LinkAction;
    default: return Qt::IgnoreAction;
    }
}

USHORT SupportedOps(Qt::DropActions actions) {
    USHORT ops = 0;
    if (actions & Qt::CopyAction) ops |= DO_COPYABLE;
    if (actions & Qt::MoveAction) ops |= DO_MOVEABLE;
    if (actions & Qt::LinkAction) ops |= DO_LINKABLE;
    return ops;
}

POINTL ScreenPoint(const QWidget* widget, QPointF at) {
    const QPoint g = widget->mapToGlobal(at.toPoint());
    return POINTL{g.x(), ScreenHeight() - 1 - g.y()};
}

// The container and source names of a local file in OS/2 form; false when no
// drive holds it, so that it is no file to the program.
bool Os2Names(const QUrl& url, std::string& container, std::string& source) {
    if (!url.isLocalFile()) return false;
    std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos) return false;
    source = path.substr(slash + 1);
    // A backslash is a separator in the program's paths, never a name's.
    if (source.empty() || source.find('\\') != std::string::npos) return false;
    container = os2::Os2Path(slash == 0 ? std::string("/") : path.substr(0, slash));
    if (container.empty()) return false;
    if (container.back() != '\\') container += '\\';
    return true;
}

// Makes the drag information of a drag entering a window.
PDRAGINFO NewDrag(HWND target, const QDropEvent* e, const QWidget* widget) {
    auto b = std::make_unique<DragBlock>();
    const QWidget* source = qobject_cast<const QWidget*>(e->source());
    b->sameProgram = e->source() != nullptr || g_testSameProgram;
    const HWND hwndSource = source ? HwndOf(source) : (b->sameProgram ? target : 0);
    const POINTL at = ScreenPoint(widget, e->position());
    std::lock_guard<std::mutex> lock(g_dragMutex);
    const QList<QUrl> urls = e->mimeData()->urls();
    for (qsizetype i = 0; i < urls.size(); ++i) {
        DRAGITEM item{};
        item.hwndItem = hwndSource;
        item.ulItemID = static_cast<ULONG>(i);
        item.fsSupportedOps = SupportedOps(e->possibleActions());
        std::string container, name;
        if (Os2Names(urls[i], container, name)) {
            item.hstrType = MakeString(*b, "File");
            item.hstrRMF = MakeString(*b, "<DRM_OS2FILE,DRF_UNKNOWN>");
            item.hstrContainerName = MakeString(*b, container);
            item.hstrSourceName = MakeString(*b, name);
            item.hstrTargetName = MakeString(*b, name);
        } else {
            item.hstrType = MakeString(*b, "Unknown");
        }
        b->items.push_back(item);
    }
    DRAGINFO& d = b->info;
    d.cbDraginfo = sizeof(DRAGINFO) + static_cast<ULONG>(b->items.size() * sizeof(DRAGITEM));
    d.cbDragitem = sizeof(DRAGITEM);
    d.usOperation = OperationOfKeys(e->modifiers());
    d.hwndSource = hwndSource;
    d.xDrop = static_cast<SHORT>(at.x);
    d.yDrop = static_cast<SHORT>(at.y);
    d.cditem = static_cast<USHORT>(b->items.size());
    PDRAGINFO p = &b->info;
    g_blocks[p] = std::move(b);
    return p;
}

// The keys and position of the latest event.
void UpdateDrag(PDRAGINFO p, const QDropEvent* e, const QWidget* widget) {
    const POINTL at = ScreenPoint(widget, e->position());
    std::lock_guard<std::mutex> lock(g_dragMutex);
    if (DragBlock* b = BlockOf(p)) {
        b->info.usOperation = OperationOfKeys(e->modifiers());
        b->info.xDrop = static_cast<SHORT>(at.x);
        b->info.yDrop = static_cast<SHORT>(at.y);
    }
}

void EndDrag(PDRAGINFO p) {
    std::lock_guard<std::mutex> lock(g_dragMutex);
    auto it = g_blocks.find(p);
    if (it == g_blocks.end()) return;
    DeleteStrings(*it->second);
    g_blocks.erase(it);
}

class DropTarget;
QPointer<DropTarget> g_lastTarget;  // the window the latest drag came over

// Routes the toolkit's drag events of one window's widget to its procedure.
class DropTarget : public QObject {
public:
    DropTarget(HWND hwnd, QWidget* widget) : QObject(widget), hwnd_(hwnd), widget_(widget) {}
    ~DropTarget() override { End(); }

    // DM_DROPHELP for the drag in progress; false when there is none.
    bool Help() {
        if (!info_) return false;
        WinSendMsg(hwnd_, DM_DROPHELP, MPFROMP(info_), MPVOID);
        return true;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::DragEnter: Enter(static_cast<QDragEnterEvent*>(e)); return true;
        case QEvent::DragMove: Move(static_cast<QDragMoveEvent*>(e)); return true;
        case QEvent::DragLeave: Leave(); return true;
        case QEvent::Drop: Drop(static_cast<QDropEvent*>(e)); return true;
        default: return false;
        }
    }

private:
    // A window under a modal dialog of the program takes no drop, as it
    // takes no click.
    bool Blocked() const {
        QWidget* modal = QApplication::activeModalWidget();
        return modal && widget_ && modal != widget_->window() && !modal->isAncestorOf(widget_);
    }

    // The toolkit offers a drag that a child refused to the child's parents;
    // a window here is asked only for its own drags.
    bool PassedOnByAChild(const QDropEvent* e) const {
        for (QWidget* w = widget_->childAt(e->position().toPoint()); w && w != widget_; w = w->parentWidget())
            if (w->acceptDrops()) return true;
        return false;
    }

    // The toolkit sends the moves and the drop only to a widget that took
    // the drag as it entered: it is taken unless the window never takes it,
    // and the first answer decides what the toolkit shows until the next move.
    void Enter(QDragEnterEvent* e) {
        End();
        if (!e->mimeData() || !e->mimeData()->hasUrls() || Blocked() || PassedOnByAChild(e)) {
            e->ignore();
            return;
        }
        g_lastTarget = this;
        info_ = NewDrag(hwnd_, e, widget_);
        never_ = false;
        Ask(e);
        if (never_) {
            // It hears nothing more of this drag.
            End();
            e->ignore();
            return;
        }
        e->setDropAction(action_);
        e->accept();
    }

    void Move(QDragMoveEvent* e) {
        if (!info_ || never_ || Blocked()) {
            e->ignore();
            return;
        }
        UpdateDrag(info_, e, widget_);
        Ask(e);
    }

    // DM_DRAGOVER; its answer becomes the toolkit's accept or ignore.
    void Ask(QDropEvent* e) {
        const POINTL at = ScreenPoint(widget_, e->position());
        const MRESULT r = WinSendMsg(hwnd_, DM_DRAGOVER, MPFROMP(info_),
                                     MPFROM2SHORT(static_cast<USHORT>(at.x), static_cast<USHORT>(at.y)));
        const USHORT indicator = SHORT1FROMMR(r);
        never_ = indicator == DOR_NEVERDROP;
        action_ = Qt::IgnoreAction;
        if (indicator == DOR_DROP) {
            action_ = ActionOfOperation(SHORT2FROMMR(r));
            if (action_ == Qt::IgnoreAction) action_ = e->proposedAction();
            if (!(e->possibleActions() & action_)) action_ = Qt::IgnoreAction;
        }
        if (action_ == Qt::IgnoreAction) {
            e->ignore();
            return;
        }
        e->setDropAction(action_);
        e->accept();
    }

    void Leave() {
        if (info_) WinSendMsg(hwnd_, DM_DRAGLEAVE, MPFROMP(info_), MPVOID);
        End();
    }

    // Dropped: DM_DROP after a welcome answer, otherwise it left.
    void Drop(QDropEvent* e) {
        if (!info_ || never_ || action_ == Qt::IgnoreAction || Blocked()) {
            e->ignore();
            Leave();
            return;
        }
        UpdateDrag(info_, e, widget_);
        e->setDropAction(action_);
        e->accept();
        WinSendMsg(hwnd_, DM_DROP, MPFROMP(info_), MPVOID);
        End();
    }

    void End() {
        if (info_) EndDrag(info_);
        info_ = nullptr;
        action_ = Qt::IgnoreAction;
    }

    HWND hwnd_;
    QPointer<QWidget> widget_;
    PDRAGINFO info_ = nullptr;
    Qt::DropAction action_ = Qt::IgnoreAction;
    bool never_ = false;
};

// The drag the test hooks drive: its data outlives the events that carry it.
struct TestDrag {
    QPointer<QWidget> top;
    QPoint at;  // in top's coordinates
    std::unique_ptr<QMimeData> data;
    Qt::KeyboardModifiers keys;
};
TestDrag g_testDrag;
constexpr Qt::DropActions kFileManagerActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// The toolkit's window of the drag's top-level widget, which routes its drag
// events to the widget under the point as for a real drag.
QWindow* TestWindow() {
    return g_testDrag.top ? g_testDrag.top->windowHandle() : nullptr;
}

ULONG Outcome(const QDropEvent& e) { return e.isAccepted() ? OperationOfAction(e.dropAction()) : 0; }

}  // namespace

void AcceptDrops(HWND hwnd, QWidget* widget) {
    widget->setAcceptDrops(true);
    widget->installEventFilter(new DropTarget(hwnd, widget));
}

}  // namespace pm

using namespace pm;

BOOL DrgAccessDraginfo(PDRAGINFO pdinfo) {
    std::lock_guard<std::mutex> lock(g_dragMutex);
    DragBlock* b = BlockOf(pdinfo);
    if (!b) return Fail(PMERR_INVALID_PARAMETERS);
    b->accessed = true;
    return TRUE;
}

ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo) {
    std::lock_guard<std::mutex> lock(g_dragMutex);
    DragBlock* b = BlockOf(pdinfo);
    if (!b || !b->accessed) return Fail(PMERR_INVALID_PARAMETERS);
    return static_cast<ULONG>(b->items.size());
}

PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG i) {
    std::lock_guard<std::mutex> lock(g_dragMutex);
    DragBlock* b = BlockOf(pdinfo);
    if (!b || !b->accessed || i >= b->items.size()) {
        Fail(PMERR_INVALID_PARAMETERS);
        return nullptr;
    }
    return &b->items[i];
}

ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pszBuffer) {
    if (!pszBuffer || cbBuffer == 0) return Fail(PMERR_INVALID_PARAMETERS);
    pszBuffer[0] = 0;
    std::lock_guard<std::mutex> lock(g_dragMutex);
    auto it = g_strings.find(hstr);
    if (it == g_strings.end()) return Fail(PMERR_INVALID_PARAMETERS);
    const size_t n = std::min<size_t>(it->second.size(), cbBuffer - 1);
    std::memcpy(pszBuffer, it->second.data(), n);
    pszBuffer[n] = 0;
    return static_cast<ULONG>(n);
}

ULONG DrgQueryStrNameLen(HSTR hstr) {
    std::lock_guard<std::mutex> lock(g_dragMutex);
    auto it = g_strings.find(hstr);
    if (it == g_strings.end()) return Fail(PMERR_INVALID_PARAMETERS);
    return static_cast<ULONG>(it->second.size());
}

BOOL DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo) {
    std::lock_guard<std::mutex> lock(g_dragMutex);
    DragBlock* b = BlockOf(pdinfo);
    if (!b || !b->accessed) return Fail(PMERR_INVALID_PARAMETERS);
    DeleteStrings(*b);
    return TRUE;
}

BOOL DrgFreeDraginfo(PDRAGINFO pdinfo) {
    std::lock_guard<std::mutex> lock(g_dragMutex);
    DragBlock* b = BlockOf(pdinfo);
    if (b && b->allocated && !b->accessed) {
        // The source ends its own drag.
        DeleteStrings(*b);
        g_blocks.erase(pdinfo);
        return TRUE;
    }
    if (!b || !b->accessed) return Fail(PMERR_INVALID_PARAMETERS);
    if (b->sameProgram) {
        b->accessed = false;
        return Fail(PMERR_SOURCE_SAME_AS_TARGET);
    }
    b->accessed = false;
    return TRUE;
}

PDRAGINFO DrgAllocDraginfo(ULONG cditem) {
    if (cditem == 0 || cditem > 0xFFFF) {
        Fail(PMERR_INVALID_PARAMETERS);
        return nullptr;
    }
    auto b = std::make_unique<DragBlock>();
    b->sameProgram = b->allocated = true;
    b->items.resize(cditem);
    DRAGINFO& d = b->info;
    d.cbDraginfo = sizeof(DRAGINFO) + static_cast<ULONG>(cditem * sizeof(DRAGITEM));
    d.cbDragitem = sizeof(DRAGITEM);
    d.usOperation = DO_DEFAULT;
    d.cditem = static_cast<USHORT>(cditem);
    PDRAGINFO p = &b->info;
    std::lock_guard<std::mutex> lock(g_dragMutex);
    g_blocks[p] = std::move(b);
    return p;
}

HSTR DrgAddStrHandle(PCSZ psz) {
    if (!psz) return Fail(PMERR_INVALID_PARAMETERS);
    std::lock_guard<std::mutex> lock(g_dragMutex);
    return NewString(psz);
}

BOOL DrgSetDragitem(PDRAGINFO pdinfo, PDRAGITEM pditem, ULONG cbBuffer, ULONG iItem) {
    std::lock_guard<std::mutex> lock(g_dragMutex);
    DragBlock* b = BlockOf(pdinfo);
    if (!b || !b->allocated || !pditem || cbBuffer < sizeof(DRAGITEM) || iItem >= b->items.size())
        return Fail(PMERR_INVALID_PARAMETERS);
    b->items[iItem] = *pditem;
    // The item's strings go with the drag.
    for (HSTR h : {pditem->hstrType, pditem->hstrRMF, pditem->hstrContainerName, pditem->hstrSourceName,
                   pditem->hstrTargetName})
        if (h != 0 && g_strings.count(h)) b->strings.push_back(h);
    return TRUE;
}

ERRORID WinGetLastError(HAB) {
    const ERRORID e = t_lastError;
    t_lastError = 0;
    return e;
}

// ---- test hooks

ULONG PmTestDragOver(HWND hwnd, LONG x, LONG y, const std::vector<std::string>& hostPaths, USHORT op,
                     BOOL fromThisProgram) {
    PmTestDragLeave();
    WindowPtr w = Find(hwnd);
    if (!w || !w->widget) return 0;
    QWidget* wd = w->widget;
    // A list box's items lie on its viewport; the point is the window's own.
    g_testDrag.top = wd->window();
    g_testDrag.at = wd->mapTo(g_testDrag.top, QPoint(x, wd->height() - 1 - y));
    g_testDrag.keys = KeysOfOperation(op);
    g_testDrag.data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const std::string& p : hostPaths)
        urls.push_back(!p.empty() && p[0] == '/' ? QUrl::fromLocalFile(QFile::decodeName(p.c_str()))
                                                 : QUrl(QString::fromStdString(p)));
    g_testDrag.data->setUrls(urls);
    g_testSameProgram = fromThisProgram != FALSE;
    QWindow* window = TestWindow();
    if (!window) return 0;
    // As the toolkit delivers a drag: it enters, then moves.
    QDragEnterEvent enter(g_testDrag.at, kFileManagerActions, g_testDrag.data.get(), Qt::LeftButton, g_testDrag.keys);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(g_testDrag.at, kFileManagerActions, g_testDrag.data.get(), Qt::LeftButton, g_testDrag.keys);
    move.setDropAction(enter.dropAction());
    move.setAccepted(enter.isAccepted());
    QCoreApplication::sendEvent(window, &move);
    g_testSameProgram = false;
    return Outcome(move);
}

ULONG PmTestDrop() {
    QWindow* window = TestWindow();
    if (!window || !g_testDrag.data) return 0;
    QDropEvent drop(QPointF(g_testDrag.at), kFileManagerActions, g_testDrag.data.get(), Qt::NoButton,
                    g_testDrag.keys);
    QCoreApplication::sendEvent(window, &drop);
    g_testDrag = TestDrag{};
    return Outcome(drop);
}

void PmTestDragLeave() {
    if (QWindow* window = TestWindow(); window && g_testDrag.data) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window, &leave);
    }
    g_testDrag = TestDrag{};
}

BOOL PmTestDropHelp() { return g_lastTarget && g_lastTarget->Help() ? TRUE : FALSE; }
