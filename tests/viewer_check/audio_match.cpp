// Finds the music in the recording first on 10 ms loudness envelopes, then to the sample, and then
// correlates the two window by window.
#include "tests/viewer_check/audio_match.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

const long sampleRate = 44100;                  // frames per second
const int channels = 2;
const long envelopeBlock = 441;                 // frames: 10 ms
const double longestLeadIn = 20;                // seconds of recording searched for the music's start
const double envelopeSpan = 20;                 // seconds of music whose envelope is matched
const double fineSpan = 2;                      // seconds of samples matched to place the start exactly
const double windowSeconds = 5;                 // length of each compared window
const double fullScale = 32768;
const double weakestEnvelopeMatch = 0.5;        // below this the music is not in the recording at all

using Mono = std::vector<float>;

Mono toMono(const std::vector<std::int16_t>& interleaved) {
    Mono mono(interleaved.size() / channels);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = (float(interleaved[2 * i]) + float(interleaved[2 * i + 1])) / 2.0f;
    return mono;
}

Mono readRecording(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the recording " + path);
    std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8);
    return toMono(samples);
}

Mono decodeMusic(const std::string& path) {
    int error = MPG123_OK;
    mpg123_handle* decoder = mpg123_new(nullptr, &error);
    if (!decoder) throw std::runtime_error("cannot start the MP3 decoder");
    mpg123_format_none(decoder);
    mpg123_format(decoder, sampleRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(decoder, path.c_str()) != MPG123_OK) {
        mpg123_delete(decoder);
        throw std::runtime_error("cannot open the music " + path);
    }
    std::vector<std::int16_t> samples;
    std::vector<unsigned char> chunk(1 << 16);
    int status = MPG123_OK;
    do {
        std::size_t got = 0;
        status = mpg123_read(decoder, chunk.data(), chunk.size(), &got);
        const auto* data = reinterpret_cast<const std::int16_t*>(chunk.data());
        samples.insert(samples.end(), data, data + got / 2);
    } while (status == MPG123_OK || status == MPG123_NEW_FORMAT);
    mpg123_close(decoder);
    mpg123_delete(decoder);
    if (samples.empty()) throw std::runtime_error("the music " + path + " decodes to nothing");
    return toMono(samples);
}

Mono envelope(const Mono& signal) {
    Mono blocks(signal.size() / envelopeBlock);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        double sum = 0;
        for (long i = 0; i < envelopeBlock; ++i) sum += double(signal[b * envelopeBlock + i]) * signal[b * envelopeBlock + i];
        blocks[b] = float(std::sqrt(sum / envelopeBlock));
    }
    return blocks;
}

// Pearson correlation of a[aStart...] with b[bStart...] over count values; 0 where either is constant.
double correlation(const Mono& a, long aStart, const Mono& b, long bStart, long count) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (long i = 0; i < count; ++i) {
        const double x = a[aStart + i], y = b[bStart + i];
        sa += x; sb += y; saa += x * x; sbb += y * y; sab += x * y;
    }
    const double cov = sab - sa * sb / count;
    const double va = saa - sa * sa / count, vb = sbb - sb * sb / count;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

struct Offset {
    long at = 0;
    double correlation = -1;
};

// The offset, within [first, last], at which music[musicStart...] best matches recording[offset...].
Offset bestOffset(const Mono& recording, const Mono& music, long musicStart, long count, long first, long last) {
    Offset best;
    for (long offset = std::max(0L, first); offset <= last && offset + count <= long(recording.size()); ++offset) {
        const double r = correlation(recording, offset, music, musicStart, count);
        if (r > best.correlation) best = {offset, r};
    }
    return best;
}

double rms(const Mono& signal, long start, long count) {
    double sum = 0;
    for (long i = 0; i < count; ++i) sum += double(signal[start + i]) * signal[start + i];
    return std::sqrt(sum / count);
}

double decibels(double level) { return 20 * std::log10(std::max(level, 1e-3) / fullScale); }

// Where the music's first sample lies in the recording, in frames; -1 if the envelopes do not match.
long locateMusic(const Mono& recording, const Mono& music) {
    const Mono recordingEnvelope = envelope(recording), musicEnvelope = envelope(music);
    const long spanBlocks = std::min<long>(long(envelopeSpan * sampleRate / envelopeBlock), musicEnvelope.size());
    const long lastBlock = std::min<long>(long(longestLeadIn * sampleRate / envelopeBlock),
                                          long(recordingEnvelope.size()) - spanBlocks);
    const Offset coarse = bestOffset(recordingEnvelope, musicEnvelope, 0, spanBlocks, 0, lastBlock);
    if (coarse.correlation < weakestEnvelopeMatch) return -1;
    // Place the start exactly on a stretch of samples one second into the music, past any quiet lead-in.
    const long fineCount = std::min<long>(long(fineSpan * sampleRate), long(music.size()) - sampleRate);
    const long around = coarse.at * envelopeBlock + sampleRate;
    const Offset fine = bestOffset(recording, music, sampleRate, fineCount, around - envelopeBlock, around + envelopeBlock);
    return fine.correlation < weakestEnvelopeMatch ? -1 : std::max(0L, fine.at - sampleRate);
}

const double placeSpan = 0.5;     // seconds of music matched around each moment placed
const double placeBefore = 0.25;  // of which before the moment
const double audible = 100;       // sample value, of 32768: where sound starts
const double startSearch = 0.1;   // seconds either way of where the sounds' starts put the music
const double silentLeadIn = 0.1;  // seconds of silence a recording must open with to hold the music's start

// The first sample that sounds, in seconds; the length if none does.
double firstSound(const Mono& signal) {
    std::size_t i = 0;
    while (i < signal.size() && std::fabs(signal[i]) < audible) ++i;
    return double(i) / sampleRate;
}

}  // namespace

AudioMatch matchRecording(const std::string& recordingPath, const std::string& musicPath) {
    const Mono recording = readRecording(recordingPath);
    const Mono music = decodeMusic(musicPath);
    AudioMatch match;
    match.recordingSeconds = double(recording.size()) / sampleRate;
    const long start = locateMusic(recording, music);
    match.found = start >= 0;
    if (!match.found) return match;
    match.musicStartSeconds = double(start) / sampleRate;
    const long shared = std::min<long>(long(recording.size()) - start, long(music.size()));
    match.gain = rms(recording, start, shared) / std::max(rms(music, 0, shared), 1e-9);
    const long window = long(windowSeconds * sampleRate);
    for (long at = 0; at + window <= shared; at += window) {
        AudioWindow w;
        w.startSeconds = double(at) / sampleRate;
        w.correlation = correlation(recording, start + at, music, at, window);
        w.levelDb = decibels(rms(recording, start + at, window));
        match.windows.push_back(w);
    }
    return match;
}

SoundPair loadSounds(const std::string& recordingPath, const std::string& musicPath) {
    return {readRecording(recordingPath), decodeMusic(musicPath)};
}

double placeInRecording(const SoundPair& sounds, double musicSeconds, double guessSeconds, double searchSeconds) {
    const Mono& recording = sounds.recording;
    const Mono& music = sounds.music;
    // The stretch matched: around the moment, kept inside the music's sound (it ends in silence).
    const double musicEnd = double(music.size()) / sampleRate;
    const double from = std::max(0.0, std::min(musicSeconds - placeBefore, musicEnd - 3 * placeSpan));
    const long count = long(placeSpan * sampleRate), musicFrom = long(from * sampleRate);
    // Coarsely on 10 ms envelopes, then to the sample.
    const Mono recordingEnvelope = envelope(recording), musicEnvelope = envelope(music);
    const long blocks = count / envelopeBlock, guess = long((guessSeconds - (musicSeconds - from)) * sampleRate);
    const long reach = long(searchSeconds * sampleRate);
    const Offset coarse = bestOffset(recordingEnvelope, musicEnvelope, musicFrom / envelopeBlock, blocks,
                                     (guess - reach) / envelopeBlock, (guess + reach) / envelopeBlock);
    if (coarse.correlation < weakestEnvelopeMatch) return -1;
    const long around = coarse.at * envelopeBlock;
    Offset fine = bestOffset(recording, music, musicFrom, count, around - envelopeBlock, around + envelopeBlock);
    // Where the music's loudness holds steady the envelopes match almost as well a few blocks off, and
    // the samples then match best a bass period or two away (17 to 163 ms off was seen). The samples
    // where the caller expects the stretch are weighed too, and the better match is taken.
    const Offset expected = bestOffset(recording, music, musicFrom, count, guess - envelopeBlock, guess + envelopeBlock);
    if (expected.correlation > fine.correlation) fine = expected;
    if (fine.correlation < weakestEnvelopeMatch) return -1;
    return double(fine.at) / sampleRate + (musicSeconds - from);
}

double placeMusicStart(const SoundPair& sounds) {
    // A recording that sounds from its very start may have begun after the music did.
    if (firstSound(sounds.recording) < silentLeadIn) return -1;
    const double guess = firstSound(sounds.recording) - firstSound(sounds.music);
    const double moment = 1.0;  // seconds into the music: past its first attack
    const double at = placeInRecording(sounds, moment, guess + moment, startSearch);
    return at < 0 ? -1 : at - moment;
}

double lastSoundSeconds(const std::string& recordingPath, float silentLevel) {
    const Mono recording = readRecording(recordingPath);
    for (std::size_t i = recording.size(); i-- > 0;)
        if (std::fabs(recording[i]) > silentLevel) return double(i + 1) / sampleRate;
    return -1;
}

std::vector<double> soundOnsets(const std::string& recordingPath, float silentLevel, double quietSeconds) {
    const Mono recording = readRecording(recordingPath);
    const auto quiet = std::size_t(quietSeconds * sampleRate);
    std::vector<double> onsets;
    std::size_t lastLoud = 0;
    bool heardBefore = false;
    for (std::size_t i = 0; i < recording.size(); ++i) {
        if (std::fabs(recording[i]) <= silentLevel) continue;
        if (!heardBefore || i - lastLoud >= quiet) onsets.push_back(double(i) / sampleRate);
        heardBefore = true;
        lastLoud = i;
    }
    return onsets;
}
