// Frame times of the capture, and drawing only the frames it keeps (reading them back: app/back_buffer.h).
#pragma once

#include <irrlicht.h>

#include <vector>

// The time of frame n at fps frames per second, in ms of show time: n * 1000 / fps, rounded half up.
irr::u32 frameTimeMs(irr::u32 frame, irr::u32 fps);

// The frame whose time lies nearest to ms.
irr::u32 frameNearestMs(irr::u32 ms, irr::u32 fps);

// While on, drawing reaches one pixel only: the scissor test clips every clear, triangle and image.
// Frames that no still needs are drawn so, which saves their rasterizing (nearly all of a frame's cost
// under a software renderer) while the scene, its animators and the timeline go through every call.
// The engine leaves the scissor test alone unless it draws 2D images with a clip rectangle, which the
// show never does.
void skipPixels(bool on);

// Scales a frame read back at size from (as readBackFrame lays it out) to size to, each pixel the
// bilinear blend of the four nearest. For a window that a compositor resized after the video began.
void scaleFrame(const std::vector<irr::u8>& from, const irr::core::dimension2d<irr::u32>& fromSize,
                std::vector<irr::u8>& to, const irr::core::dimension2d<irr::u32>& toSize);
