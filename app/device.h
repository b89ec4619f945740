// Opens the engine device the way the show does; every program that must match the show's window
// (the show, the capture program, the benchmark's baseline and cost probes) opens it here.
#pragma once

#include <irrlicht.h>

// An OpenGL device with a full-screen window of size, 16-bit colour, no stencil buffer and no vsync,
// delivering its events to receiver (which may be null). Null when the window cannot be opened.
irr::IrrlichtDevice* openShowDevice(const irr::core::dimension2d<irr::u32>& size, irr::IEventReceiver* receiver);

// The engine's null device: no window and no drawing, but the scene manager, mesh loading, animators
// and timer of the real one. Its timer is stopped at startMs, so that only setTime moves it (keep
// startMs above 0: the engine loses the first animation step from time 0). The show never opens one; the
// unit tests and the benchmark do, and it stays here so that they open it at the show's window size.
irr::IrrlichtDevice* openStoppedNullDevice(irr::u32 startMs);
