// The engine's full-screen window under Xwayland, where a compositor composes it among its own surfaces.
//
// The engine opens its full-screen window override-redirect and grabs the keyboard with X calls. Under
// Xorg that is all it takes. Under Xwayland those grabs stay inside Xwayland: the compositor manages no
// override-redirect window, so it keeps its panel stacked above the show and never gives it the keyboard,
// and Escape never arrives. A managed window in the full-screen state is what the compositor puts above
// its panels and activates. weston (10) keeps a window's override-redirect flag from the moment it first
// saw the window, so the window is reparented to the root as well, which makes it take a fresh look.
#include "app/full_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

namespace {

// Xwayland names its RandR outputs XWAYLAND0, XWAYLAND1, ... (Debian 12's Xwayland 22 has no extension
// of its own to ask).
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

}  // namespace

void claimFullScreen(irr::IrrlichtDevice* device) {
    const irr::video::SExposedVideoData data = device->getVideoDriver()->getExposedVideoData();
    Display* display = static_cast<Display*>(data.OpenGLLinux.X11Display);
    const Window window = data.OpenGLLinux.X11Window;
    if (!display || !window || !onXwayland(display)) return;

    XUnmapWindow(display, window);
    XSetWindowAttributes managed{};
    managed.override_redirect = False;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &managed);
    // Set before the window is mapped, the state is what the window manager reads on its map request.
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&fullScreen), 1);
    XReparentWindow(display, window, DefaultRootWindow(display), 0, 0);
    // Already the output's size when mapped: weston places a full-screen window by the size it first has.
    const int screen = DefaultScreen(display);
    XResizeWindow(display, window, DisplayWidth(display, screen), DisplayHeight(display, screen));
    XMapRaised(display, window);
    XSync(display, False);
}
