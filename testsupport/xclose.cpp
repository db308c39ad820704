// Closing a window as a window manager does, for the desktop tests; apart
// from xdesktop.h, as Xlib's names clash with the tests' own.
#include <X11/Xlib.h>

#include <string>

namespace zqtest::x {

bool CloseWindow(const std::string& wid) {
    ::Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<::Window>(std::stoul(wid));
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
    return true;
}

}  // namespace zqtest::x
