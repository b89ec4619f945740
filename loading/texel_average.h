// The average a mipmap level holds of the texels its footprint covers, shared by the preload that
// makes the levels and the checks that predict what they show. Header only: the viewer check uses it
// without the rest of the loading code.
#pragma once

// Colour is averaged by alpha, so that clear texels lend nothing to a visible edge; where every texel
// is clear the plain mean colour is kept. Channels may be in any unit (alpha as well: its mean comes
// out in the unit it went in), weights are the shares of the footprint each texel covers.
struct TexelSum {
    double weighted[3] = {0, 0, 0};  // colour channels times alpha times weight
    double plain[3] = {0, 0, 0};     // colour channels times weight
    double alpha = 0;                // alpha times weight
    double weight = 0;
};

inline void addTexel(TexelSum& sum, const double colour[3], double alpha, double weight = 1) {
    for (int k = 0; k < 3; ++k) {
        sum.weighted[k] += weight * colour[k] * alpha;
        sum.plain[k] += weight * colour[k];
    }
    sum.alpha += weight * alpha;
    sum.weight += weight;
}

// Adds an average already made (a texel of a level above) with the given weight, as if its own texels
// were added with their weights scaled by that weight over theirs.
inline void addAverage(TexelSum& sum, const TexelSum& part, double weight) {
    const double scale = weight / part.weight;
    for (int k = 0; k < 3; ++k) {
        sum.weighted[k] += scale * part.weighted[k];
        sum.plain[k] += scale * part.plain[k];
    }
    sum.alpha += scale * part.alpha;
    sum.weight += weight;
}

struct TexelMean {
    double colour[3];
    double alpha;
};

inline TexelMean meanOf(const TexelSum& sum) {
    TexelMean mean;
    for (int k = 0; k < 3; ++k)
        mean.colour[k] = sum.alpha > 0 ? sum.weighted[k] / sum.alpha : sum.plain[k] / sum.weight;
    mean.alpha = sum.alpha / sum.weight;
    return mean;
}
