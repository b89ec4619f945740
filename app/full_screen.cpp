// The engine's full-screen window under Xwayland, where a Wayland compositor composes it among its own
// surfaces.
//
// The engine opens its full-screen window override-redirect and takes the keyboard with X calls. Under
// Xorg that is all it takes. Under Xwayland the compositor manages no override-redirect window: weston
// keeps its panel above it, and neither weston nor mutter gives it the keyboard, so Escape reaches the
// show only by chance. A managed window in the full-screen state is what both put above their panels
// and activate; the engine creates and maps its window inside createDevice, so the window is handed
// over afterwards.
#include "app/full_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {
const long netWmStateAdd = 1;                       // _NET_WM_STATE message: add the state
const long sourceApplication = 1;                   // _NET_WM_STATE message: asked by the program itself
const std::chrono::milliseconds mapWait(2000);      // for the window manager to map the window
const std::chrono::milliseconds mapPoll(5);

// Xwayland names its RandR outputs XWAYLAND0, XWAYLAND1, ... (Debian 12's Xwayland 22 has no extension
// of its own to ask for).
bool onXwayland(Display* display) {
    XRRScreenResources* screen = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!screen) return false;
    bool found = false;
    for (int i = 0; i < screen->noutput && !found; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(display, screen, screen->outputs[i]);
        found = output && std::strncmp(output->name, "XWAYLAND", 8) == 0;
        if (output) XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(screen);
    return found;
}

// A window manager reads a window's override-redirect flag when it first sees the window (weston keeps
// it from then on), so the window is unmapped, made managed and reparented to the root, which makes the
// window manager take a fresh look at it. It passes through a window of the show's own on the way:
// weston forgets a window that moves into another client's window; without that it keeps its old record
// of the window beside the new one, now and then takes down the wrong one when the window goes, and
// leaves its last picture on the output. The full-screen state is set before the map request, where the
// window manager reads it, and asked for again once mapped, as for a window already managed: mutter was
// seen to map it as an ordinary window now and then with the first alone. The window has the output's
// size when mapped: weston places a full-screen window by the size it first has. mutter sizes it back to
// the emulated display mode's size, and Xwayland scales that to the output.
void becomeManagedFullScreen(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);

    XUnmapWindow(display, window);
    XSync(display, False);
    XSetWindowAttributes managed{};
    managed.override_redirect = False;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &managed);
    XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&fullScreen), 1);
    const Window passage = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XReparentWindow(display, window, passage, 0, 0);
    XReparentWindow(display, window, root, 0, 0);
    XDestroyWindow(display, passage);
    XResizeWindow(display, window, DisplayWidth(display, screen), DisplayHeight(display, screen));
    XMapRaised(display, window);

    XEvent ask{};
    ask.xclient.type = ClientMessage;
    ask.xclient.window = window;
    ask.xclient.message_type = state;
    ask.xclient.format = 32;
    ask.xclient.data.l[0] = netWmStateAdd;
    ask.xclient.data.l[1] = static_cast<long>(fullScreen);
    ask.xclient.data.l[3] = sourceApplication;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
    XSync(display, False);
}

// A window manager that has not mapped the window in time is taken not to manage it: the window goes back
// to what the engine made, override-redirect and mapped by the show itself.
void mapOverrideRedirect(Display* display, Window window) {
    XUnmapWindow(display, window);
    XSetWindowAttributes unmanaged{};
    unmanaged.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &unmanaged);
    XMapRaised(display, window);
    XSync(display, False);
}

bool waitUntilViewable(Display* display, Window window) {
    const auto deadline = std::chrono::steady_clock::now() + mapWait;
    for (;;) {
        XWindowAttributes attributes;
        const bool viewable = XGetWindowAttributes(display, window, &attributes) &&
                              attributes.map_state == IsViewable;
        if (viewable) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(mapPoll);
    }
}
}  // namespace

void claimFullScreen(irr::IrrlichtDevice* device) {
    const irr::video::SExposedVideoData data = device->getVideoDriver()->getExposedVideoData();
    Display* display = static_cast<Display*>(data.OpenGLLinux.X11Display);
    const Window window = data.OpenGLLinux.X11Window;
    if (!display || !window || !onXwayland(display)) return;

    becomeManagedFullScreen(display, window);
    if (!waitUntilViewable(display, window)) {
        mapOverrideRedirect(display, window);
        waitUntilViewable(display, window);
    }
    // Unmapping gave up the engine's focus and keyboard grab: take them again, as the engine did. The grab
    // is what brings Escape to the show while the compositor's focus still rests on another X window
    // (weston sets the X focus back to it). The engine's pointer grab is not taken again: confined to the
    // window it only serves clicks, which the show ignores.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XGrabKeyboard(display, window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(display, False);
}

void leaveScreen(irr::IrrlichtDevice* device) {
    const irr::video::SExposedVideoData data = device->getVideoDriver()->getExposedVideoData();
    Display* display = static_cast<Display*>(data.OpenGLLinux.X11Display);
    const Window window = data.OpenGLLinux.X11Window;
    if (!display || !window) return;
    XUnmapWindow(display, window);
    XFlush(display);
}
