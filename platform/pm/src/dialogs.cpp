// Dialogs from templates, run modally, and message boxes.
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "internal.h"

namespace pm {
namespace {

QWidget* TopWidgetOf(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    return w && w->widget ? w->widget->window() : nullptr;
}

QFont DialogFont(const DLGTEMPLATEDEF& t) {
    const QFont base = QApplication::font();
    return t.font.empty() ? base : FontFromPresParam(t.font, base);
}

// The lower-left corner of a window on the screen, in the programs' coordinates.
POINTL ScreenOrigin(HWND hwnd) {
    WindowPtr w = Find(hwnd);
    if (!w || !w->widget) return POINTL{0, 0};
    const QPoint lowerLeft = w->widget->mapToGlobal(QPoint(0, w->widget->height()));
    return POINTL{lowerLeft.x(), ScreenHeight() - lowerLeft.y()};
}

struct Button {
    const char* text;
    ULONG id;
};

std::vector<Button> ButtonsOf(ULONG style) {
    switch (style & 0x000F) {
    case MB_OKCANCEL: return {{"OK", MBID_OK}, {"Cancel", MBID_CANCEL}};
    case MB_RETRYCANCEL: return {{"~Retry", MBID_RETRY}, {"Cancel", MBID_CANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"~Abort", MBID_ABORT}, {"~Retry", MBID_RETRY}, {"~Ignore", MBID_IGNORE}};
    case MB_YESNO: return {{"~Yes", MBID_YES}, {"~No", MBID_NO}};
    case MB_YESNOCANCEL: return {{"~Yes", MBID_YES}, {"~No", MBID_NO}, {"Cancel", MBID_CANCEL}};
    case MB_CANCEL: return {{"Cancel", MBID_CANCEL}};
    case MB_ENTER: return {{"Enter", MBID_ENTER}};
    case MB_ENTERCANCEL: return {{"Enter", MBID_ENTER}, {"Cancel", MBID_CANCEL}};
    default: return {{"OK", MBID_OK}};
    }
}

// Dialogs and boxes ask for no minimise button, as PM's dialog frames had
// none, but some window managers (openbox) draw one anyway; a modal window
// minimised would leave its owner blocked with nothing to answer. So one
// that is minimised comes back at once.
class StaysUnminimised : public QObject {
public:
    explicit StaysUnminimised(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = static_cast<QWidget*>(o);
        if (e->type() == QEvent::WindowStateChange && (w->windowState() & Qt::WindowMinimized)) {
            // After the window manager's change has settled, not inside it.
            QPointer<QWidget> window(w);
            QTimer::singleShot(0, this, [window] {
                if (!window || !window->isVisible()) return;
                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                window->show();
                window->activateWindow();
            });
        }
        return false;
    }
};

// Escape answers Cancel, or the only button; a box without either stays.
class MessageBoxDialog : public QDialog {
public:
    MessageBoxDialog(QWidget* parent, ULONG escape) : QDialog(parent), escape_(escape) {}
    void reject() override {
        if (escape_) done(static_cast<int>(escape_));
    }

private:
    ULONG escape_;
};

// The width a window's title bar needs for the whole caption: window
// managers draw titles in a bold face, beside an icon and up to four buttons
// about as wide as the bar is high, with margins.
int TitleRoom(const QWidget& window) {
    QFont bold = window.font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    return fm.horizontalAdvance(window.windowTitle()) + 8 * fm.height();
}

// A message box is as wide as its longest line and its caption need, as PM
// sizes it, within the screen; only a line wider than the screen allows wraps.
void SizeToText(QDialog& box, QLabel* text, int besideText) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int room = (screen ? screen->availableGeometry().width() : 640) * 9 / 10;
    const QFontMetrics fm(text->font());
    int longest = 0;
    for (const QString& line : text->text().split(QLatin1Char('\n')))
        longest = std::max(longest, fm.horizontalAdvance(line) + 2);
    const int margins = box.layout() ? box.layout()->contentsMargins().left() + box.layout()->contentsMargins().right()
                                     : 0;
    text->setMinimumWidth(std::max(1, std::min(longest, room - margins - besideText)));
    box.setMinimumWidth(std::min(room, TitleRoom(box)));
}

// A dialog or a message box has gone: the keyboard goes back to the widget
// that had it (a control, or a message box's button under a notice), or else
// to the owner, so that the next key is not lost (no window manager may be
// there to choose one).
void RestoreFocus(const QPointer<QWidget>& had, HWND owner) {
    QWidget* target = had && had->isVisible() ? had.data() : nullptr;
    if (!target)
        if (WindowPtr w = Find(owner); w && !w->destroyed && w->widget && w->widget->isVisible()) target = w->widget;
    if (!target) return;
    QWidget* top = target->window();
    if (top->isVisible()) top->activateWindow();
    target->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace

DlgUnits UnitsOf(const QFont& font) {
    const QFontMetrics fm(font);
    return DlgUnits{std::max(1, fm.averageCharWidth()), std::max(1, fm.height())};
}

}  // namespace pm

namespace pm {
namespace {

// A dialog blocks its owner's window, or the whole program when it has none.
Qt::WindowModality ModalityOf(const QWidget* dialog) {
    return dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal;
}

// Shows a dialog modal, brought to the front with the keyboard: the newest
// window is the one answered. The toolkit ignores a modality given to a
// window already shown, so such a window is shown again.
void ShowModal(const WindowPtr& d) {
    QWidget* wd = d->widget;
    if (wd->windowModality() != ModalityOf(wd)) {
        if (wd->isVisible()) wd->hide();
        wd->setWindowModality(ModalityOf(wd));
    }
    wd->show();
    ModalShown();
    Raise(wd);
    wd->activateWindow();
}

// A template's dialog with its controls, WM_INITDLG sent. A dialog that is
// to be modal is so before anything can show it (its template's WS_VISIBLE,
// or its procedure): the owner is blocked from the first moment.
HWND LoadDialog(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams,
                bool modal) {
    std::shared_ptr<Queue> q = CurrentQueue();
    DLGTEMPLATEDEF t;
    if (!q || !pfnDlgProc || !FindDialog(hmod, idDlg, t)) return 0;
    if (hwndParent != HWND_DESKTOP && !Find(hwndParent)) return 0;
    auto d = std::make_shared<Window>();
    d->kind = Kind::Dialog;
    d->cls = WC_FRAME;
    d->proc = pfnDlgProc;
    d->style = t.style;
    d->id = static_cast<USHORT>(t.id);
    d->parent = hwndParent;
    d->owner = hwndOwner;
    d->queue = q;
    d->text = t.title;
    Register(d);
    QWidget* widget = MakeDialogWidget(d, TopWidgetOf(hwndOwner));
    Bind(d, widget);
    Qt::WindowFlags wf = Qt::Dialog | Qt::CustomizeWindowHint;
    if (t.flCreateFlags & FCF_TITLEBAR) wf |= Qt::WindowTitleHint;
    if (t.flCreateFlags & FCF_SYSMENU) wf |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    widget->setWindowFlags(wf);
    new StaysUnminimised(widget);
    if (modal) widget->setWindowModality(ModalityOf(widget));
    // Where the keyboard goes back to once the dialog has gone.
    d->prevFocus = QApplication::focusWidget();
    widget->setWindowTitle(QString::fromLatin1(t.title.c_str()));
    const QFont font = DialogFont(t);
    widget->setFont(font);
    const DlgUnits u = UnitsOf(font);

    // Placed relative to the parent's lower-left corner, in dialog units.
    const POINTL origin = hwndParent == HWND_DESKTOP ? POINTL{0, 0} : ScreenOrigin(hwndParent);
    Place(d, origin.x + t.x * u.cx / 4, origin.y + t.y * u.cy / 8, t.cx * u.cx / 4, t.cy * u.cy / 8);
    widget->setFixedSize(widget->size());

    HWND firstTab = 0;
    for (const DLGITEMDEF& item : t.items) {
        HWND c = WinCreateWindow(d->hwnd, item.cls.c_str(), item.text.c_str(), item.style, item.x * u.cx / 4,
                                 item.y * u.cy / 8, item.cx * u.cx / 4, item.cy * u.cy / 8, d->hwnd, HWND_TOP,
                                 item.id, nullptr, nullptr);
        if (!c) {
            WinDestroyWindow(d->hwnd);
            return 0;
        }
        if (!firstTab && (item.style & WS_TABSTOP)) firstTab = c;
    }
    const HWND hwnd = d->hwnd;
    const bool focusSet = Call(d, WM_INITDLG, MPFROMHWND(firstTab), pCreateParams) != nullptr;
    if (!Find(hwnd)) return 0;
    // The first tab stop that can take the focus after the procedure's changes.
    if (!focusSet)
        if (WindowPtr f = FirstTabStop(hwnd)) f->widget->setFocus(Qt::OtherFocusReason);
    if (t.style & WS_VISIBLE) {
        if (modal) ShowModal(d);
        else widget->show();
    }
    return hwnd;
}

}  // namespace
}  // namespace pm

using namespace pm;

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
    return LoadDialog(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams, false);
}

HWND PmOpenDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
    const HWND hwnd = LoadDialog(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams, true);
    WindowPtr d = Find(hwnd);
    if (!d || !d->widget) return 0;
    d->ownLife = true;
    LogEvent("dialog " + std::to_string(d->id) + " open");
    // Dismissed by its own procedure before it could show: it ends here.
    if (d->dismissed) {
        WinDestroyWindow(hwnd);
        return 0;
    }
    ShowModal(d);
    return hwnd;
}

ULONG WinProcessDlg(HWND hwndDlg) {
    WindowPtr d = Find(hwndDlg);
    if (!d || d->kind != Kind::Dialog || !d->widget) return DID_ERROR;
    if (!d->dismissed) {
        LogEvent("dialog " + std::to_string(d->id) + " open");
        const HWND hwnd = d->hwnd;
        // The program is ending: the dialog ends unseen, or once WM_QUIT comes.
        const auto end = [hwnd] {
            // A dialog already dismissed keeps its result.
            if (WindowPtr dw = Find(hwnd); dw && !dw->dismissed) WinDismissDlg(hwnd, DID_ERROR);
        };
        ModalLoop modal(end);
        if (modal.quitting()) {
            end();
            return d->result;
        }
        if (!d->dismissed) {
            ShowModal(d);
            QEventLoop loop;
            d->loop = &loop;
            if (!d->dismissed) loop.exec(QEventLoop::DialogExec);
            d->loop = nullptr;
        }
    }
    return d->result;
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    WindowPtr d = Find(hwndDlg);
    if (!d || d->kind != Kind::Dialog) return FALSE;
    const bool first = !d->dismissed;
    if (first) LogEvent("dialog " + std::to_string(d->id) + " dismiss " + std::to_string(usResult));
    d->dismissed = true;
    d->result = usResult;
    const bool shown = d->widget && d->widget->isVisible();
    if (d->widget) d->widget->hide();
    if (first && shown) RestoreFocus(d->prevFocus, d->owner);
    if (d->loop) d->loop->quit();
    // A dialog nobody waits for ends once its procedure has returned.
    if (first && d->ownLife)
        QMetaObject::invokeMethod(qApp, [hwndDlg] { WinDestroyWindow(hwndDlg); }, Qt::QueuedConnection);
    return TRUE;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
    const HWND d = LoadDialog(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams, true);
    if (!d) return DID_ERROR;
    const ULONG r = WinProcessDlg(d);
    WinDestroyWindow(d);
    return r;
}

MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG: return MRFROMLONG(FALSE);
    case WM_COMMAND: WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1)); return nullptr;
    case WM_CLOSE:
        Post(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return nullptr;
    default: return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
    }
}

BOOL WinMapDlgPoints(HWND hwndDlg, PPOINTL prgwptl, ULONG cwpt, BOOL fCalcWindowCoords) {
    WindowPtr d = Find(hwndDlg);
    if (!d || !d->widget || !prgwptl) return FALSE;
    const DlgUnits u = UnitsOf(d->widget->font());
    for (ULONG i = 0; i < cwpt; ++i) {
        POINTL& p = prgwptl[i];
        if (fCalcWindowCoords) {
            p.x = p.x * u.cx / 4;
            p.y = p.y * u.cy / 8;
        } else {
            p.x = p.x * 4 / u.cx;
            p.y = p.y * 8 / u.cy;
        }
    }
    return TRUE;
}

ULONG WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle) {
    const PMMSGBOXINFO info{hwndOwner, pszText ? pszText : "", pszCaption ? pszCaption : "Error", idWindow, flStyle};
    auto log = [&](ULONG answer) {
        LogEvent("msgbox " + std::to_string(idWindow) + " " + std::to_string(answer) + " " + info.caption + "|" +
                 info.text);
        return answer;
    };
    if (ULONG pre = PreAnswer(info)) return log(pre);
    if (!QCoreApplication::instance()) return MBID_ERROR;

    const std::vector<Button> buttons = ButtonsOf(flStyle);
    ULONG escape = 0;
    for (const Button& b : buttons)
        if (b.id == MBID_CANCEL) escape = MBID_CANCEL;
    if (!escape && buttons.size() == 1) escape = buttons[0].id;

    QWidget* parent = TopWidgetOf(hwndOwner);
    MessageBoxDialog box(parent, escape);
    box.setWindowTitle(QString::fromLatin1(info.caption.c_str()));
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       (escape ? Qt::WindowCloseButtonHint : Qt::WindowType(0)));
    new StaysUnminimised(&box);
    auto* top = new QHBoxLayout;
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
    switch (flStyle & 0x00F0) {
    case MB_ICONQUESTION: icon = QStyle::SP_MessageBoxQuestion; break;
    case MB_ICONEXCLAMATION: icon = QStyle::SP_MessageBoxWarning; break;
    case MB_ICONASTERISK: icon = QStyle::SP_MessageBoxInformation; break;
    case MB_ICONHAND: icon = QStyle::SP_MessageBoxCritical; break;
    default: break;
    }
    int besideText = 0;
    if (icon != QStyle::SP_CustomBase) {
        auto* l = new QLabel;
        l->setPixmap(box.style()->standardIcon(icon).pixmap(32, 32));
        top->addWidget(l, 0, Qt::AlignTop);
        besideText = 32 + 12;  // the icon and the gap after it
    }
    auto* text = new QLabel(QString::fromLatin1(info.text.c_str()));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    top->addWidget(text, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    const size_t defIndex = (flStyle & MB_DEFBUTTON3) ? 2 : (flStyle & MB_DEFBUTTON2) ? 1 : 0;
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto* b = new QPushButton(QString::fromLatin1(QtMnemonic(buttons[i].text).c_str()));
        const int id = static_cast<int>(buttons[i].id);
        QObject::connect(b, &QPushButton::clicked, &box, [&box, id] { box.done(id); });
        if (i == std::min(defIndex, buttons.size() - 1)) {
            b->setDefault(true);
            b->setFocus();
        }
        row->addWidget(b);
    }
    if (flStyle & MB_HELP) {
        auto* b = new QPushButton(QStringLiteral("Help"));
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, [hwndOwner, idWindow] {
            WindowPtr app = AppWindowOf(hwndOwner);
            HelpForItem(app ? app->hwnd : 0, static_cast<USHORT>(idWindow));
        });
        row->addWidget(b);
        // F1 is the Help button, as in any window that has one.
        auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), &box);
        f1->setContext(Qt::WindowShortcut);
        QObject::connect(f1, &QShortcut::activated, b, &QPushButton::click);
    }
    auto* all = new QVBoxLayout(&box);
    all->addLayout(top);
    all->addLayout(row);
    SizeToText(box, text, besideText);
    // Of one size, as PM's boxes were: nothing to maximise.
    box.adjustSize();
    box.setFixedSize(box.size());
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    ModalLoop modal([&box] {
        if (box.isVisible()) box.done(static_cast<int>(MBID_ERROR));
    });
    if (modal.quitting()) return log(MBID_ERROR);
    const QPointer<QWidget> had = QApplication::focusWidget();
    ModalShown();
    const int answer = box.exec();
    RestoreFocus(had, hwndOwner);
    return log(answer > 0 ? static_cast<ULONG>(answer) : MBID_ERROR);
}
