// Another X client that holds Control+Shift+<keysym> (also with NumLock and
// CapsLock), for the tests of what the program does when a combination is
// taken. Prints "grabbed" once it holds it (or "refused"), then holds it
// until its standard input closes.
//
// Usage: grab_key KEYSYM

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

namespace {

bool refused = false;

int on_error(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) refused = true;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: grab_key KEYSYM\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "grab_key: no display\n");
        return 1;
    }
    const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
    if (key == 0) {
        std::fprintf(stderr, "grab_key: no key for %s\n", argv[1]);
        return 1;
    }
    XSetErrorHandler(on_error);
    const Window root = DefaultRootWindow(display);
    for (unsigned locks : {0u, unsigned(Mod2Mask), unsigned(LockMask), unsigned(Mod2Mask | LockMask)})
        XGrabKey(display, key, ControlMask | ShiftMask | locks, root, True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::printf(refused ? "refused\n" : "grabbed\n");
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    XCloseDisplay(display);
    return refused ? 1 : 0;
}
