// The help manager: instances, the help window, panels chosen through the
// program's help table.
#include <QApplication>
#include <QCloseEvent>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal.h"
#include "os2/drives.h"

namespace pm {
namespace {

namespace fs = std::filesystem;

// Turns help requests into panels of text in a browser window. A library is parsed into panels
// held by an Instance, keyed in g_instances by the handle of its help window object. Requests
// climb from a window to its instance, find a panel number through the help table and subtables,
// and end in DisplayPanel and Show, which reuse one Qt window per instance. An instance must be
// created and then associated with a window before requests from that window can find it.
struct Panel {
    ULONG id = 0;
    std::string title;
    std::string text;
};

struct Instance {
    HELPTABLE table{};
    HMODULE hmod = 0;
    std::string title;
    bool showIds = false;
    std::vector<Panel> panels;
    // The window whose table entry serves as fallback and which is told of errors; 0 when none is
    // associated or it has been destroyed.
    HWND assoc = 0;
    // Id of the panel or list last shown, back to 0 once the window is closed.
    ULONG shown = 0;
    // Made on the first Show. The QPointer turns null if Qt deletes the widget, and Show then
    // builds a new one.
    QPointer<QWidget> window;
    // A child of window, so it may be used only while window is not null.
    QTextBrowser* browser = nullptr;
    // Where the keyboard was when the panel opened: it goes back there when
    // the panel closes, as no window manager may be there to choose.
    QPointer<QWidget> returnFocus;
};

// Window thread only.
std::map<HWND, Instance> g_instances;

const char* const kUsingHelp =
    "Help shows a panel of text about the window, field, menu item or message you asked about.\n\n"
    "Press F1 for help on the window or the item that has the focus; in a menu, F1 gives the help "
    "of the highlighted item. A Help push button gives the help of its window or message.\n\n"
    "The Help menu of the main window offers General help (the window as a whole), Keys help (the "
    "keys you can use), the Help index (every panel by title; choose one to read it) and this panel.\n\n"
    "Close the help window with Esc or its close button.";

// A line such as ".panel 12 Main window" starts panel 12 with the title "Main window"; the lines
// up to the next such header are its text. Lines before the first header are dropped.
std::vector<Panel> ParseLibrary(const std::string& text) {
    std::vector<Panel> panels;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Files are read in binary, so the carriage return of a CR LF line end is still there and
        // would end up in titles and text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(".panel ", 0) == 0) {
            std::istringstream head(line.substr(7));
            Panel p;
            head >> p.id;
            std::getline(head >> std::ws, p.title);
            panels.push_back(p);
        } else if (!panels.empty()) {
            panels.back().text += line + "\n";
        }
    }
    // Empty lines between a panel and the next header belong to neither, so they are cut from the
    // end.
    for (Panel& p : panels)
        while (!p.text.empty() && (p.text.back() == '\n' || p.text.back() == ' ')) p.text.pop_back();
    return panels;
}

// The directory of the running executable, or an empty string on failure; joined with a library
// name, that leaves the bare name, which is relative to the current directory.
std::string ProgramDir() {
    char path[4096];
    // readlink writes no terminator, so one byte is kept back for it.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = 0;
    return fs::path(path).parent_path().string();
}

bool ReadLibrary(const std::string& name, std::string& text) {
    // Text that FindHelpLibraryText supplies wins over a file of the same name.
    if (FindHelpLibraryText(name, text)) return true;
    std::vector<fs::path> candidates;
    // A backslash or colon marks a path with a drive or directories, which is mapped to the host
    // and not searched for. A leading slash marks a host path taken as it is.
    if (name.find_first_of("\\:") != std::string::npos) {
        const std::string host = os2::HostPath(name);
        if (!host.empty()) candidates.emplace_back(host);
    } else if (!name.empty() && name[0] == '/') {
        candidates.emplace_back(name);
    } else {
        // Both separators are accepted: "/a:/b;/c" gives /a, /b and /c in that order. These come
        // before the program's directory and the current one, and the first file that opens is
        // used.
        if (const char* dirs = std::getenv("HELP")) {
            std::string d;
            std::istringstream in(dirs);
            while (std::getline(in, d, ':')) {
                std::istringstream parts(d);
                std::string part;
                while (std::getline(parts, part, ';'))
                    if (!part.empty()) candidates.push_back(fs::path(part) / name);
            }
        }
        candidates.push_back(fs::path(ProgramDir()) / name);
        // A current directory removed meanwhile just holds no library.
        std::error_code ec;
        if (const fs::path here = fs::current_path(ec); !ec) candidates.push_back(here / name);
    }
    for (const fs::path& p : candidates) {
        std::ifstream f(p, std::ios::binary);
        if (!f) continue;
        std::ostringstream s;
        s << f.rdbuf();
        text = s.str();
        return true;
    }
    return false;
}

// A line laid out by its writer: it starts with a blank or puts columns
// apart with two or more blanks (a table of keys); two blanks after the end
// of a sentence are only a wide gap. Such a line keeps its own line and its
// blanks; other lines flow into paragraphs, which empty lines end.
bool IsLaidOut(const std::string& line) {
    // Html handles blank lines before calling this, so here a result other than 0 means an
    // indented line.
    const auto first = line.find_first_not_of(' ');
    if (first != 0) return true;
    // In "F1  Help" the gap follows "1" and text comes after it, so the line is laid out; in
    // "Done.  Next" it follows a full stop and is skipped. The search moves on by two, so four
    // blanks after a full stop are met again as a gap behind a blank and do count as columns. The
    // line doesn't start with a blank, so gap is at least 1 and gap - 1 is a valid index.
    for (auto gap = line.find("  "); gap != std::string::npos; gap = line.find("  ", gap + 2)) {
        const bool sentenceEnd = std::string(".:?!").find(line[gap - 1]) != std::string::npos;
        if (!sentenceEnd && line.find_first_not_of(' ', gap) != std::string::npos) return true;
    }
    return false;
}

// Collects flowing lines in para and laid-out lines in table. Going from one kind to the other
// flushes first, so at most one of them holds text and the output keeps the order of the source.
QString Html(const std::string& text) {
    QString out;
    std::istringstream in(text);
    std::string para, table, line;
    // Escaping keeps characters such as < in the library text from being read as markup.
    auto escaped = [](const std::string& s) { return QString::fromLatin1(s.c_str()).toHtmlEscaped(); };
    auto flush = [&] {
        if (!para.empty()) out += "<p>" + escaped(para) + "</p>";
        if (!table.empty()) out += "<pre>" + escaped(table) + "</pre>";
        para.clear();
        table.clear();
    };
    while (std::getline(in, line)) {
        if (line.find_first_not_of(' ') == std::string::npos) {
            flush();
        } else if (IsLaidOut(line)) {
            if (!para.empty()) flush();
            // The line break goes between rows and not after them, so the block has no empty last
            // row.
            if (!table.empty()) table += '\n';
            table += line;
        } else {
            if (!table.empty()) flush();
            if (!para.empty()) para += ' ';
            para += line;
        }
    }
    // The last block has no blank line after it to flush it.
    flush();
    return out;
}

// The help window: closing it leaves the instance showing nothing.
class HelpWindow : public QWidget {
public:
    explicit HelpWindow(HWND instance) : QWidget(nullptr), instance_(instance) {}

protected:
    void closeEvent(QCloseEvent* e) override {
        // Looked up by handle and not kept as a pointer, so a close after the instance has gone
        // finds nothing and just closes.
        auto it = g_instances.find(instance_);
        if (it != g_instances.end()) {
            it->second.shown = 0;
            QWidget* back = it->second.returnFocus;
            it->second.returnFocus = nullptr;
            // The widget may have been deleted or hidden while help was open; focus then stays
            // where the system puts it.
            if (back && back->isVisible()) {
                back->window()->activateWindow();
                back->setFocus(Qt::ActiveWindowFocusReason);
            }
        }
        e->accept();
    }

private:
    HWND instance_;
};

// Declared early because Show and DisplayPanel lead to each other: a click on a link in the
// browser displays another panel.
void Show(HWND hinst, Instance& in, ULONG id, const QString& title, const QString& html);

void ShowPanel(HWND hinst, Instance& in, const Panel& p) {
    // The id goes only into the window title; the heading in the text stays without it.
    QString title = QString::fromLatin1(p.title.c_str());
    if (in.showIds) title = QString::number(p.id) + " " + title;
    Show(hinst, in, p.id, title, "<h3>" + QString::fromLatin1(p.title.c_str()).toHtmlEscaped() + "</h3>" + Html(p.text));
}

void ShowList(HWND hinst, Instance& in, ULONG id, bool sorted) {
    std::vector<const Panel*> list;
    for (const Panel& p : in.panels) list.push_back(&p);
    // The index is sorted by title, the contents keep library order. Titles compare by character
    // code, so capitals come before small letters, and equal titles stay in library order.
    if (sorted)
        std::stable_sort(list.begin(), list.end(), [](const Panel* a, const Panel* b) { return a->title < b->title; });
    QString html = "<ul>";
    for (const Panel* p : list)
        html += "<li><a href=\"panel:" + QString::number(p->id) + "\">" +
                QString::fromLatin1(p->title.c_str()).toHtmlEscaped() + "</a></li>";
    html += "</ul>";
    Show(hinst, in, id, sorted ? QStringLiteral("Help index") : QStringLiteral("Contents"), html);
}

// Returns false for an unknown instance or panel, and for a missing panel also sends HM_ERROR to
// the associated window, preferring its client, since that is where a program handles its
// messages.
bool DisplayPanel(HWND hinst, ULONG id) {
    auto it = g_instances.find(hinst);
    if (it == g_instances.end()) return false;
    Instance& in = it->second;
    for (const Panel& p : in.panels)
        if (p.id == id) {
            ShowPanel(hinst, in, p);
            return true;
        }
    // The program hears of a panel its library lacks.
    if (WindowPtr app = Find(in.assoc))
        WinSendMsg(app->client ? app->client : app->hwnd, HM_ERROR, MPFROMLONG(HMERR_PANEL_NOT_FOUND), nullptr);
    return false;
}

void Show(HWND hinst, Instance& in, ULONG id, const QString& title, const QString& html) {
    if (!in.window) {
        auto* w = new HelpWindow(hinst);
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* b = new QTextBrowser(w);
        // With its own link handling off, the browser only reports clicks. A link "panel:12"
        // arrives with scheme "panel" and path "12".
        b->setOpenLinks(false);
        // Captures the handle and not the Instance, so a click looks the instance up afresh.
        QObject::connect(b, &QTextBrowser::anchorClicked, [hinst](const QUrl& url) {
            if (url.scheme() == QLatin1String("panel")) DisplayPanel(hinst, url.path().toUInt());
        });
        layout->addWidget(b);
        auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), w);
        QObject::connect(esc, &QShortcut::activated, w, &QWidget::close);
        w->resize(480, 360);
        in.window = w;
        in.browser = b;
    }
    // Noted only when help opens from hidden, and before show() moves the focus. Going from panel
    // to panel keeps the first widget, so closing returns to the program and not to the help
    // window.
    if (!in.window->isVisible()) {
        QWidget* had = QApplication::focusWidget();
        in.returnFocus = had && had->window() != in.window ? had : nullptr;
    }
    in.window->setWindowTitle(QString::fromLatin1(in.title.c_str()) + " - " + title);
    in.browser->setHtml(html);
    in.shown = id;
    in.window->show();
    Raise(in.window);
    in.window->activateWindow();
    LogEvent("help " + std::to_string(id));
}

// Climbs from the window, by owner where there is one and else by parent, to the nearest one with
// a live instance. A dialog thus uses the help of the window that owns it. A null window gives 0.
HWND InstanceOf(const WindowPtr& app) {
    for (WindowPtr w = app; w; w = Find(w->owner ? w->owner : w->parent))
        if (w->helpInstance && g_instances.count(w->helpInstance)) return w->helpInstance;
    return 0;
}

const HELPTABLEITEMDEF* EntryFor(const Instance& in, USHORT idApp) {
    for (const HELPTABLEITEMDEF& e : in.table.items)
        if (e.idAppWindow == idApp) return &e;
    return nullptr;
}

// Leaves panel untouched and returns false if the subtable or the item isn't there.
bool SubItemPanel(const Instance& in, USHORT subTable, USHORT item, USHORT& panel) {
    HELPSUBTABLEDEF sub;
    if (!FindHelpSubTable(in.hmod, subTable, sub)) return false;
    for (const HELPSUBITEMDEF& s : sub.items)
        if (s.idItem == item) {
            panel = s.idPanel;
            return true;
        }
    return false;
}

// The extended help of the active window: a dialog in front with a help
// table entry of its own, else the window the instance belongs to.
USHORT ExtendedPanel(const Instance& in) {
    if (WindowPtr active = Find(WinQueryActiveWindow(HWND_DESKTOP)))
        if (const HELPTABLEITEMDEF* e = EntryFor(in, active->id); e && active->kind == Kind::Dialog)
            return e->idExtPanel;
    if (WindowPtr app = Find(in.assoc))
        if (const HELPTABLEITEMDEF* e = EntryFor(in, app->id)) return e->idExtPanel;
    return 0;
}

void KeysHelp(HWND hinst, Instance& in) {
    WindowPtr app = Find(in.assoc);
    if (!app) return;
    // The table has no entry for keys help, so the program is asked for the panel number; an
    // answer of 0 shows nothing.
    const ULONG panel = LONGFROMMR(WinSendMsg(app->hwnd, HM_QUERY_KEYS_HELP, nullptr, nullptr));
    if (panel) DisplayPanel(hinst, panel);
}

// Returns null for success and an HMERR value where a requested panel can't be shown. HelpRequest
// also calls it directly, without going through the message queue.
MRESULT HelpInstanceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto it = g_instances.find(hwnd);
    if (it == g_instances.end()) return nullptr;
    Instance& in = it->second;
    switch (msg) {
    case HM_DISPLAY_HELP: {
        if (LONGFROMMP(mp2) != HM_RESOURCEID) return MRFROMLONG(HMERR_PANEL_NOT_FOUND);
        // Only the low 16 bits carry the panel number; 0 asks for the built-in text about using
        // help, which needs no library.
        const ULONG panel = SHORT1FROMMP(mp1);
        if (panel == 0) {
            Show(hwnd, in, PMHELP_PANEL_USINGHELP, QStringLiteral("Using help"), Html(kUsingHelp));
            return nullptr;
        }
        return DisplayPanel(hwnd, panel) ? nullptr : MRFROMLONG(HMERR_PANEL_NOT_FOUND);
    }
    case HM_EXT_HELP: {
        const USHORT panel = ExtendedPanel(in);
        return panel && DisplayPanel(hwnd, panel) ? nullptr : MRFROMLONG(HMERR_PANEL_NOT_FOUND);
    }
    case HM_KEYS_HELP: KeysHelp(hwnd, in); return nullptr;
    case HM_HELP_INDEX: ShowList(hwnd, in, PMHELP_PANEL_INDEX, true); return nullptr;
    case HM_HELP_CONTENTS: ShowList(hwnd, in, PMHELP_PANEL_CONTENTS, false); return nullptr;
    case HM_DISMISS_WINDOW:
        if (in.window) in.window->close();
        return nullptr;
    default: return nullptr;
    }
}

}  // namespace

// Follows parents only, from a control up to the frame or dialog around it; owners are left to
// InstanceOf.
WindowPtr AppWindowOf(HWND hwnd) {
    for (WindowPtr w = Find(hwnd); w; w = Find(w->parent))
        if (w->kind == Kind::Frame || w->kind == Kind::Dialog) return w;
    return nullptr;
}

bool HelpForItem(HWND appWindow, USHORT item) {
    WindowPtr app = AppWindowOf(appWindow);
    const HWND hinst = InstanceOf(app);
    if (!hinst) return false;
    // InstanceOf returns only handles present in the map, so this doesn't insert an empty
    // instance. It also means that app is not null from here on.
    Instance& in = g_instances[hinst];
    USHORT panel = 0;
    // The item in its window's subtable, then in that of the window the
    // instance belongs to; else the window's extended help.
    for (const WindowPtr& w : {app, Find(in.assoc)}) {
        if (!w) continue;
        const HELPTABLEITEMDEF* e = EntryFor(in, w->id);
        // The first subtable that has the item decides: if its panel is missing from the library,
        // the result is false and no later fallback is tried. Item 0 means no item and goes
        // straight to the extended help at the end.
        if (e && item && SubItemPanel(in, e->idSubTable, item, panel)) return DisplayPanel(hinst, panel);
    }
    // A message box has an entry of its own.
    if (const HELPTABLEITEMDEF* e = item ? EntryFor(in, item) : nullptr) return DisplayPanel(hinst, e->idExtPanel);
    if (const HELPTABLEITEMDEF* e = EntryFor(in, app->id)) return DisplayPanel(hinst, e->idExtPanel);
    return false;
}

bool HelpRequest(HWND hwnd, USHORT id) {
    WindowPtr app = AppWindowOf(hwnd);
    const HWND hinst = InstanceOf(app);
    if (!hinst) return false;
    // The three menu commands count as handled once an instance exists, even if no panel could be
    // shown; other ids are treated as items and report whether a panel appeared.
    switch (id) {
    case SC_HELPINDEX: HelpInstanceProc(hinst, HM_HELP_INDEX, nullptr, nullptr); return true;
    case SC_HELPKEYS: HelpInstanceProc(hinst, HM_KEYS_HELP, nullptr, nullptr); return true;
    case SC_HELPEXTENDED: HelpInstanceProc(hinst, HM_EXT_HELP, nullptr, nullptr); return true;
    default: return HelpForItem(app->hwnd, id);
    }
}

// Handles two cases: the window is itself a help instance, or it is the one an instance is
// associated with. Either way no handle to the destroyed window stays behind in the links between
// the two.
void HelpWindowDestroyed(HWND hwnd) {
    auto it = g_instances.find(hwnd);
    if (it != g_instances.end()) {
        if (it->second.window) delete it->second.window.data();
        // Several windows may point to one instance, so the whole list is searched and not just
        // assoc.
        for (const WindowPtr& w : AllWindows())
            if (w->helpInstance == hwnd) w->helpInstance = 0;
        g_instances.erase(it);
        return;
    }
    for (auto& [h, in] : g_instances)
        if (in.assoc == hwnd) in.assoc = 0;
}

}  // namespace pm

using namespace pm;

// Returns 0 only without a queue or an init structure. A missing table or library still yields an
// instance, with the error in ulReturnCode, so callers must look at both.
HWND WinCreateHelpInstance(HAB, PHELPINIT phinit) {
    std::shared_ptr<Queue> q = CurrentQueue();
    if (!q || !phinit) return 0;
    Instance in;
    in.hmod = phinit->hmodHelpTableModule;
    in.title = phinit->pszHelpWindowTitle ? phinit->pszHelpWindowTitle : "Help";
    in.showIds = phinit->fShowPanelId == CMIC_SHOW_PANEL_ID;
    phinit->ulReturnCode = 0;
    const auto table = reinterpret_cast<std::uintptr_t>(phinit->phtHelpTable);
    bool haveTable = false;
    // The pointer field can carry a resource id instead: 0xFFFF in the bits above the low 16. The
    // value 0xFFFF03E8 stands for table 1000 in the module; other non-null values are real
    // pointers, whose table is copied.
    if (table >> 16 == 0xFFFF) {
        haveTable = FindHelpTable(in.hmod, static_cast<USHORT>(table & 0xFFFF), in.table);
    } else if (phinit->phtHelpTable) {
        in.table = *phinit->phtHelpTable;
        haveTable = true;
    }
    std::string text;
    const std::string name = phinit->pszHelpLibraryName ? phinit->pszHelpLibraryName : "";
    if (!haveTable) {
        phinit->ulReturnCode = HMERR_NO_HELP_TABLE;
    } else if (name.empty() || !ReadLibrary(name, text)) {
        phinit->ulReturnCode = HMERR_OPEN_LIB_FILE;
    } else {
        in.panels = ParseLibrary(text);
    }
    auto w = std::make_shared<Window>();
    w->kind = Kind::HelpInstance;
    w->proc = HelpInstanceProc;
    w->parent = HWND_OBJECT;
    w->queue = q;
    // The handle is the map key, so the window must be registered before the instance can be
    // stored.
    const HWND hwnd = Register(w);
    g_instances[hwnd] = std::move(in);
    return hwnd;
}

BOOL WinDestroyHelpInstance(HWND hwndHelpInstance) {
    // Keeps this call from destroying ordinary windows. The map entry isn't erased here but in
    // HelpWindowDestroyed.
    if (!g_instances.count(hwndHelpInstance)) return FALSE;
    return WinDestroyWindow(hwndHelpInstance);
}

BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp) {
    WindowPtr app = Find(hwndApp);
    if (!app) return FALSE;
    // Detaches only the window's side; the instance keeps its assoc.
    if (hwndHelpInstance == 0) {
        app->helpInstance = 0;
        return TRUE;
    }
    auto it = g_instances.find(hwndHelpInstance);
    if (it == g_instances.end()) return FALSE;
    // The link is kept on both sides: InstanceOf follows helpInstance up from a window, while
    // assoc serves the fallback entry, keys help and error messages. An instance has one assoc, so
    // a later call replaces it, though earlier windows still point to the instance.
    app->helpInstance = hwndHelpInstance;
    it->second.assoc = hwndApp;
    return TRUE;
}

HWND WinQueryHelpInstance(HWND hwndApp) { return InstanceOf(AppWindowOf(hwndApp)); }

ULONG PmQueryHelpPanel(HWND hwndHelpInstance) {
    auto it = g_instances.find(hwndHelpInstance);
    // A hidden or never opened window counts as showing nothing, whatever shown holds.
    if (it == g_instances.end() || !it->second.window || !it->second.window->isVisible()) return 0;
    return it->second.shown;
}

// Reads the parsed library and not the display, so a panel need not be open. The text is the raw
// source without markup; an unknown instance or panel gives an empty string.
std::string PmQueryHelpPanelText(HWND hwndHelpInstance, ULONG idPanel) {
    auto it = g_instances.find(hwndHelpInstance);
    if (it == g_instances.end()) return "";
    for (const Panel& p : it->second.panels)
        if (p.id == idPanel) return p.text;
    return "";
}
