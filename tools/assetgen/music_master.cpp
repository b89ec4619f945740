// Loudness normalisation, true-peak limiting and MP3 encoding of the generated soundtrack.
#include "tools/assetgen/music_master.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <stdexcept>

#include <ebur128.h>
#include <lame/lame.h>

namespace music {
namespace {

constexpr int oversample = 4;          // peak estimation between samples, as a true-peak meter does
constexpr int interpolationTaps = 16;  // input samples per interpolated value
constexpr double lookaheadSeconds = 0.005;
constexpr double releaseSeconds = 0.08;
constexpr int limitPasses = 4;              // normalise-and-limit rounds at most
constexpr double limitTolerance = 0.05;     // LU; close enough to stop limiting again
constexpr int encodePasses = 4;             // master-encode-measure rounds at most
constexpr double encoderHeadroomDb = 0.8;   // first guess of how far encoding raises the true peak
constexpr double peakStepDb = 0.1;          // extra margin when the ceiling must come down
constexpr int chunkFrames = 8192;           // frames per call to the encoder or the meter
constexpr int mp3Quality = 3;               // LAME's 0 (best, slowest) .. 9 (fastest)

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

using InterpolationTable = std::array<std::array<double, interpolationTaps>, oversample>;

// Hann-windowed sinc weights giving the signal at fractions p/oversample between samples.
InterpolationTable interpolationTable() {
    InterpolationTable table{};
    const double halfWidth = interpolationTaps / 2.0;
    for (int p = 0; p < oversample; ++p) {
        for (int j = 0; j < interpolationTaps; ++j) {
            const double x = static_cast<double>(p) / oversample - (j - interpolationTaps / 2 + 1);
            const double sinc = x == 0.0 ? 1.0 : std::sin(pi<double> * x) / (pi<double> * x);
            const double window = 0.5 + 0.5 * std::cos(pi<double> * x / halfWidth);
            table[p][j] = sinc * window;
        }
    }
    return table;
}

// Largest magnitude of one channel at and just after sample n, the reconstructed waveform included.
double peakNear(const std::vector<float>& x, std::size_t n, const InterpolationTable& table) {
    double peak = std::fabs(x[n]);
    const long first = static_cast<long>(n) - interpolationTaps / 2 + 1;
    for (int p = 1; p < oversample; ++p) {
        double sum = 0;
        for (int j = 0; j < interpolationTaps; ++j) {
            const long k = first + j;
            if (k >= 0 && k < static_cast<long>(x.size())) sum += table[p][j] * x[k];
        }
        peak = std::max(peak, std::fabs(sum));
    }
    return peak;
}

// Gain each sample needs so that its peak stays at or under the ceiling.
std::vector<double> requiredGain(const Stereo& mix, double ceiling) {
    const InterpolationTable table = interpolationTable();
    std::vector<double> gain(mix.frames(), 1.0);
    for (std::size_t n = 0; n < mix.frames(); ++n) {
        const double peak = std::max(peakNear(mix.left, n, table), peakNear(mix.right, n, table));
        if (peak > ceiling) gain[n] = ceiling / peak;
        // The interpolated peak after n also depends on n + 1, so that sample must be held down as well.
        if (n > 0) gain[n - 1] = std::min(gain[n - 1], gain[n]);
    }
    return gain;
}

// Minimum of each window [n, n + width): the gain falls before a peak arrives.
std::vector<double> lookaheadMinimum(const std::vector<double>& in, std::size_t width) {
    std::vector<double> out(in.size());
    std::deque<std::size_t> candidates;
    for (std::size_t i = in.size(); i-- > 0;) {
        while (!candidates.empty() && in[candidates.back()] >= in[i]) candidates.pop_back();
        candidates.push_back(i);
        if (candidates.front() >= i + width) candidates.pop_front();
        out[i] = in[candidates.front()];
    }
    return out;
}

// Lookahead limiter: held minimum, slow release, then a moving average over the lookahead so the
// gain moves smoothly yet is never above what any sample inside its window requires.
void limit(Stereo& mix, double ceiling) {
    const std::size_t width = static_cast<std::size_t>(lookaheadSeconds * sampleRate);
    const std::vector<double> held = lookaheadMinimum(requiredGain(mix, ceiling), width);
    const double release = 1.0 - std::exp(-1.0 / (releaseSeconds * sampleRate));
    std::vector<double> released(held.size());
    double level = 1.0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        level = std::min(held[i], level + (1.0 - level) * release);
        released[i] = level;
    }
    double deficit = 0;  // sum over the window of how far the gain is below 1
    for (std::size_t i = 0; i < mix.frames(); ++i) {
        deficit += (1.0 - released[i]) - (i >= width ? 1.0 - released[i - width] : 0.0);
        const float gain = static_cast<float>(1.0 - deficit / width);
        mix.left[i] *= gain;
        mix.right[i] *= gain;
    }
}

void scale(Stereo& mix, double gain) {
    for (std::size_t i = 0; i < mix.frames(); ++i) {
        mix.left[i] = static_cast<float>(mix.left[i] * gain);
        mix.right[i] = static_cast<float>(mix.right[i] * gain);
    }
}

double integratedLoudness(const Stereo& mix) {
    ebur128_state* meter = ebur128_init(2, sampleRate, EBUR128_MODE_I);
    if (!meter) throw std::runtime_error("cannot create the loudness meter");
    std::vector<float> frames(2 * chunkFrames);
    for (std::size_t start = 0; start < mix.frames(); start += chunkFrames) {
        const std::size_t n = std::min<std::size_t>(chunkFrames, mix.frames() - start);
        for (std::size_t i = 0; i < n; ++i) {
            frames[2 * i] = mix.left[start + i];
            frames[2 * i + 1] = mix.right[start + i];
        }
        ebur128_add_frames_float(meter, frames.data(), n);
    }
    double lufs = 0;
    ebur128_loudness_global(meter, &lufs);
    ebur128_destroy(&meter);
    return lufs;
}

// The mix scaled to the target loudness with its 4x-oversampled peaks limited to the ceiling; limiting
// lowers the loudness a little, so the gain is corrected and the limiter run again.
Stereo master(const Stereo& mix, double targetLufs, double ceilingDbtp) {
    double gainDb = targetLufs - integratedLoudness(mix);
    Stereo out = mix;
    for (int pass = 0; pass < limitPasses; ++pass) {
        out = mix;
        scale(out, dbToGain(gainDb));
        limit(out, dbToGain(ceilingDbtp));
        const double error = targetLufs - integratedLoudness(out);
        if (std::fabs(error) < limitTolerance) break;
        gainDb += error;
    }
    return out;
}

// Constant-bitrate MP3 with a LAME info frame, which lets decoders drop the encoder's delay and padding.
std::vector<unsigned char> encodeMp3(const Stereo& mix, int kilobitsPerSecond) {
    lame_t lame = lame_init();
    if (!lame) throw std::runtime_error("cannot create the MP3 encoder");
    lame_set_in_samplerate(lame, sampleRate);
    lame_set_out_samplerate(lame, sampleRate);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, kilobitsPerSecond);
    lame_set_quality(lame, mp3Quality);
    lame_set_write_id3tag_automatic(lame, 0);
    lame_set_bWriteVbrTag(lame, 1);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        throw std::runtime_error("the MP3 encoder rejected its settings");
    }
    std::vector<unsigned char> mp3;
    std::vector<unsigned char> chunk(chunkFrames * 5 / 4 + 7200);  // LAME's documented worst case
    for (std::size_t start = 0; start < mix.frames(); start += chunkFrames) {
        const int n = static_cast<int>(std::min<std::size_t>(chunkFrames, mix.frames() - start));
        const int bytes = lame_encode_buffer_ieee_float(lame, &mix.left[start], &mix.right[start], n, chunk.data(),
                                                        static_cast<int>(chunk.size()));
        if (bytes < 0) {
            lame_close(lame);
            throw std::runtime_error("the MP3 encoder failed");
        }
        mp3.insert(mp3.end(), chunk.begin(), chunk.begin() + bytes);
    }
    const int flushed = lame_encode_flush(lame, chunk.data(), static_cast<int>(chunk.size()));
    if (flushed > 0) mp3.insert(mp3.end(), chunk.begin(), chunk.begin() + flushed);
    // The encoder left its first frame empty for the info tag, which it can only fill in now.
    std::vector<unsigned char> tag(4096);  // one MP3 frame, about 630 bytes at 192 kbit/s
    const std::size_t tagBytes = lame_get_lametag_frame(lame, tag.data(), tag.size());
    lame_close(lame);
    if (tagBytes > tag.size() || tagBytes > mp3.size()) throw std::runtime_error("MP3 info tag does not fit");
    std::copy(tag.begin(), tag.begin() + tagBytes, mp3.begin());
    return mp3;
}

struct Measurement {
    double lufs, truePeakDb;
};

// Decodes the MP3 with LAME's own decoder and measures it with the EBU R128 reference meter.
// Takes its own copy because the decoder's interface wants writable bytes.
Measurement measureMp3(std::vector<unsigned char> mp3) {
    constexpr std::size_t feedBytes = 4096;
    constexpr std::size_t frameSamples = 1152;  // most samples one MPEG-1 layer III frame decodes to
    hip_t decoder = hip_decode_init();
    ebur128_state* meter = ebur128_init(2, sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (!decoder || !meter) throw std::runtime_error("cannot create the MP3 decoder or the loudness meter");
    std::vector<short> left(frameSamples), right(frameSamples), frames(2 * frameSamples);
    for (std::size_t offset = 0; offset < mp3.size(); offset += feedBytes) {
        const std::size_t bytes = std::min(feedBytes, mp3.size() - offset);
        int samples = hip_decode1(decoder, &mp3[offset], bytes, left.data(), right.data());
        while (samples > 0) {
            for (int i = 0; i < samples; ++i) {
                frames[2 * i] = left[i];
                frames[2 * i + 1] = right[i];
            }
            ebur128_add_frames_short(meter, frames.data(), samples);
            samples = hip_decode1(decoder, &mp3[offset], 0, left.data(), right.data());
        }
    }
    Measurement m{};
    double peakL = 0, peakR = 0;
    ebur128_loudness_global(meter, &m.lufs);
    ebur128_true_peak(meter, 0, &peakL);
    ebur128_true_peak(meter, 1, &peakR);
    m.truePeakDb = 20.0 * std::log10(std::max(peakL, peakR));
    ebur128_destroy(&meter);
    hip_decode_exit(decoder);
    return m;
}

}  // namespace

std::vector<unsigned char> masterToMp3(const Stereo& mix, const MasterTargets& targets) {
    double pcmTarget = targets.integratedLufs;
    double ceiling = targets.maxTruePeakDb - encoderHeadroomDb;
    for (int pass = 0; pass < encodePasses; ++pass) {
        std::vector<unsigned char> mp3 = encodeMp3(master(mix, pcmTarget, ceiling), targets.kilobitsPerSecond);
        const Measurement m = measureMp3(mp3);
        const double loudnessError = targets.integratedLufs - m.lufs;
        const double peakExcess = m.truePeakDb - targets.maxTruePeakDb;
        if (std::fabs(loudnessError) <= targets.tolerance && peakExcess <= 0.0) return mp3;
        pcmTarget += loudnessError;
        if (peakExcess > 0.0) ceiling -= peakExcess + peakStepDb;
    }
    throw std::runtime_error("the MP3 misses its loudness or true-peak target");
}

}  // namespace music
