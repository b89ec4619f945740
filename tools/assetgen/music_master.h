// Mastering of the generated soundtrack: loudness normalisation, a true-peak limiter and MP3 encoding,
// checked on the decoded MP3 because encoding moves both loudness and peaks a little.
#pragma once

#include <vector>

#include "tools/assetgen/music_synth.h"

namespace music {

struct MasterTargets {
    double integratedLufs;  // EBU R128 integrated loudness of the decoded file
    double tolerance;       // LU either side of it
    double maxTruePeakDb;   // dBTP of the decoded file
    int kilobitsPerSecond;  // constant MP3 bitrate
};

// Constant-bitrate MP3 of the mix (with a LAME info frame for gapless decoding, no ID3 tag) whose decoded
// samples meet the targets. Throws when a few rounds of adjustment cannot reach them.
std::vector<unsigned char> masterToMp3(const Stereo& mix, const MasterTargets& targets);

}  // namespace music
