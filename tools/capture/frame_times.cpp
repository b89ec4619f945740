// Frame times and drawing only the kept frames, for the capture program.
#include "tools/capture/frame_times.h"

#include <algorithm>
#include <vector>

#include <GL/gl.h>

irr::u32 frameTimeMs(irr::u32 frame, irr::u32 fps) {
    return irr::u32((irr::u64(frame) * 2000 + fps) / (irr::u64(fps) * 2));
}

irr::u32 frameNearestMs(irr::u32 ms, irr::u32 fps) { return irr::u32((irr::u64(ms) * fps * 2 + 1000) / 2000); }

void skipPixels(bool on) {
    if (!on) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glScissor(0, 0, 1, 1);
    glEnable(GL_SCISSOR_TEST);
}

namespace {
// One axis of the scaling: for each target position, the two source positions and the weight of the second.
struct Taps {
    std::vector<irr::u32> first, second;
    std::vector<float> weight;
};

Taps axisTaps(irr::u32 fromLength, irr::u32 toLength) {
    Taps taps;
    for (irr::u32 i = 0; i < toLength; ++i) {
        // Pixel centres line up: the centre of target pixel i lies at (i + 0.5) * from / to in the source.
        const float at = std::max(0.0f, (i + 0.5f) * fromLength / toLength - 0.5f);
        const irr::u32 low = std::min(irr::u32(at), fromLength - 1);
        taps.first.push_back(low);
        taps.second.push_back(std::min(low + 1, fromLength - 1));
        taps.weight.push_back(at - float(low));
    }
    return taps;
}
}  // namespace

void scaleFrame(const std::vector<irr::u8>& from, const irr::core::dimension2d<irr::u32>& fromSize,
                std::vector<irr::u8>& to, const irr::core::dimension2d<irr::u32>& toSize) {
    const Taps columns = axisTaps(fromSize.Width, toSize.Width);
    const Taps rows = axisTaps(fromSize.Height, toSize.Height);
    to.resize(size_t(toSize.Width) * toSize.Height * 4);
    const auto pixel = [&](irr::u32 x, irr::u32 y) { return &from[(size_t(y) * fromSize.Width + x) * 4]; };
    for (irr::u32 y = 0; y < toSize.Height; ++y) {
        const float wy = rows.weight[y];
        for (irr::u32 x = 0; x < toSize.Width; ++x) {
            const float wx = columns.weight[x];
            const irr::u8* a = pixel(columns.first[x], rows.first[y]);
            const irr::u8* b = pixel(columns.second[x], rows.first[y]);
            const irr::u8* c = pixel(columns.first[x], rows.second[y]);
            const irr::u8* d = pixel(columns.second[x], rows.second[y]);
            irr::u8* out = &to[(size_t(y) * toSize.Width + x) * 4];
            for (int k = 0; k < 4; ++k) {
                const float top = a[k] + (b[k] - a[k]) * wx;
                const float bottom = c[k] + (d[k] - c[k]) * wx;
                out[k] = irr::u8(top + (bottom - top) * wy + 0.5f);
            }
        }
    }
}
