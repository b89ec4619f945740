// FreeType text layout and the fill / outline / shadow layering of the end-title lines.
#include "tools/assetgen/image_text.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace image {
namespace {

// Paints one line of UTF-8 text onto a canvas as shadow, outline and gradient fill. drawTextLine
// first measures the line to centre it, then rasterises it into a fill mask, from which the
// outline and shadow masks are derived. Measuring and drawing both walk the text through layOut,
// so kerning, tracking and rounding agree between them. Each pass opens its own FontFace, which
// owns the FreeType library and face until the pass ends.
struct FontFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    explicit FontFace(const TextStyle& style) {
        if (FT_Init_FreeType(&library)) throw std::runtime_error("FreeType did not start");
        if (FT_New_Face(library, style.fontFile.c_str(), 0, &face)) {
            // A throwing constructor never runs the destructor, so the library has to be released
            // here.
            FT_Done_FreeType(library);
            throw std::runtime_error("cannot open font " + style.fontFile);
        }
        FT_Set_Pixel_Sizes(face, 0, style.pixelSize);
    }
    ~FontFace() {
        // The face goes first, because closing the library also destroys the faces opened from it.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
};

std::vector<char32_t> decodeUtf8(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes follow, and the mask below keeps its
        // payload bits. For C3 A9, extra is 1, C3 & 1F gives 3, and (3 << 6) | 29 gives E9.
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k) code = (code << 6) | (text[i + k] & 0x3F);
        out.push_back(code);
        i += extra + 1;
    }
    return out;
}

// Walks the line glyph by glyph, calling visit(glyphIndex, penX) with the pen in whole pixels.
template <typename Visit>
int layOut(FT_Face face, const TextStyle& style, const std::string& text, Visit visit) {
    long pen = 0;  // 26.6 fixed point
    FT_UInt previous = 0;
    for (char32_t code : decodeUtf8(text)) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        // Index 0 means the font has no such glyph, and also marks the start of the line; neither
        // takes part in kerning.
        if (previous && index && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kern);
            pen += kern.x;
        }
        // Loading overwrites the face's single glyph slot, so visit must use the glyph before the
        // next turn.
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT)) throw std::runtime_error("glyph did not load");
        // Adding 32, half a pixel, rounds to the nearest pixel: a pen of 100 gives 2. The pen
        // itself stays unrounded, so errors do not add up along the line.
        visit(index, static_cast<int>((pen + 32) >> 6));
        pen += face->glyph->advance.x + style.tracking * 64;
        previous = index;
    }
    // Tracking belongs between letters, so the amount added after the last one is taken off.
    return static_cast<int>((pen - style.tracking * 64 + 32) >> 6);
}

Mask glyphCoverage(const TextStyle& style, const std::string& text, int width, int height, int left, int baseline) {
    FontFace font(style);
    Mask mask(width, height);
    layOut(font.face, style, text, [&](FT_UInt, int penX) {
        FT_GlyphSlot slot = font.face->glyph;
        FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
        const FT_Bitmap& bitmap = slot->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int x = left + penX + slot->bitmap_left + static_cast<int>(col);
                // bitmap_top counts upward from the baseline while rows count downward: baseline
                // 100 and top 30 start the glyph at row 70.
                const int y = baseline - slot->bitmap_top + static_cast<int>(row);
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                const float v = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
                // The maximum keeps ink already drawn where neighbouring glyph boxes overlap.
                mask.at(x, y) = std::max(mask.at(x, y), v);
            }
    });
    return mask;
}

// First and last rows holding ink, for the fill gradient.
std::pair<int, int> inkRows(const Mask& mask) {
    int top = mask.height, bottom = -1;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            if (mask.at(x, y) > 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                break;
            }
    // Without ink both values equal the mask height, so the gradient's divisor stays 1.
    return {top, std::max(top, bottom)};
}

Mask shifted(const Mask& mask, int dx, int dy) {
    Mask out(mask.width, mask.height);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            const int sx = x - dx, sy = y - dy;
            if (sx >= 0 && sy >= 0 && sx < mask.width && sy < mask.height) out.at(x, y) = mask.at(sx, sy);
        }
    return out;
}

}  // namespace

int textWidth(const TextStyle& style, const std::string& text) {
    FontFace font(style);
    return layOut(font.face, style, text, [](FT_UInt, int) {});
}

void drawTextLine(Canvas& canvas, const TextStyle& style, const std::string& text, int centreX, int baselineY) {
    const int left = centreX - textWidth(style, text) / 2;
    const Mask fill = glyphCoverage(style, text, canvas.width, canvas.height, left, baselineY);
    const Mask outline = dilate(fill, style.outlineRadius);
    // Shifting the outline rather than the fill gives the shadow the full outlined shape.
    const Mask shadow = blur(shifted(outline, style.shadowOffset, style.shadowOffset), style.shadowBlur);
    const auto [top, bottom] = inkRows(fill);
    const Colour shade{0, 0, 0, style.shadowStrength};
    for (int y = 0; y < canvas.height; ++y) {
        // With ink on rows 10 to 19 the blend runs from 0 to 0.9; rows beyond the ink are clamped.
        const Colour fillColour = mix(style.fillTop, style.fillBottom, clamp01(float(y - top) / float(bottom - top + 1)));
        for (int x = 0; x < canvas.width; ++x) {
            // Painted back to front: the outline mask also covers the letters' interior, so the
            // fill must come last.
            paintOver(canvas, x, y, shade, shadow.at(x, y));
            paintOver(canvas, x, y, style.outline, outline.at(x, y));
            paintOver(canvas, x, y, fillColour, fill.at(x, y));
        }
    }
}

}  // namespace image
