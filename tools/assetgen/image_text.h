// Anti-aliased text for the end titles: FreeType glyphs with a gradient fill, a dark outline and a
// soft drop shadow, so a line stays readable over bright sky and dark ground alike.
#pragma once

#include <string>

#include "tools/assetgen/image_canvas.h"

namespace image {

struct TextStyle {
    std::string fontFile;
    int pixelSize = 48;        // FreeType em size in pixels
    int tracking = 0;          // extra pixels between letters
    Colour fillTop, fillBottom; // vertical gradient across the line's ink
    Colour outline;
    float outlineRadius = 3;   // pixels
    int shadowOffset = 4;      // pixels right and down
    int shadowBlur = 3;        // pixels
    float shadowStrength = 0.7f;
};

// Draws `text` (UTF-8, one line) centred on column centreX with its baseline on row baselineY.
void drawTextLine(Canvas& canvas, const TextStyle& style, const std::string& text, int centreX, int baselineY);

// Width in pixels that drawTextLine gives `text`, from pen advances and kerning.
int textWidth(const TextStyle& style, const std::string& text);

}  // namespace image
