// viewer-check: measures a run of the real show from outside. Watches the sound (the file SDL's disk
// driver writes, or a sound server's monitor) and the X screen, compares the sound with the music, judges
// every cut and cue against its beat, and checks the screen captures against the timeline.
// Usage:
//   viewer-check watch PID SOUND_FILE [SOURCE]    log the sound, the window and every frame until PID ends;
//                                                 with SOURCE, record that sound server source to SOUND_FILE;
//                                                 SOUND_FILE "-": the bare scene, frames only
//   viewer-check audio RECORDING MUSIC WATCH_LOG STAGE_BUILT   STAGE_BUILT: when the last model had loaded;
//                                                 prints "music_start AFTER BY": when the music reached the file
//   viewer-check beats RECORDING MUSIC WATCH_LOG BARE_WATCH_LOGS WHERE [FRAMES END_GOING_MS]
//                                                 BARE_WATCH_LOGS: the bare scene watched just before and
//                                                 after the show, comma-separated, whose mean median frame
//                                                 is the judge's one frame; WHERE: words
//                                                 for the report ("at the mixer"); FRAMES: bare-scene
//                                                 frames either side of a beat instead of one and R37 (Wine);
//                                                 END_GOING_MS: the window's going after the last frame
//   viewer-check ending RECORDING WATCH_LOG BARE_WATCH_LOGS HELD_MS   a show ended early, heard through a
//                                                 sound server: its sound ends within HELD_MS (what its
//                                                 output held when the music stopped) and one bare-scene
//                                                 frame after its last frame reached the screen
//   viewer-check clicks COUNT RECORDING SOURCE      record SOURCE while a stream of its own plays COUNT
//                                                 reference clicks; logs both to standard output
//   viewer-check recorder RECORDING CLICK_LOG WHERE  the recording's dates against the clicks' own
//   viewer-check frames RUN_FOLDER CAPTURES WATCH_LOG PROCESS_START SHOW_END
//   viewer-check image RUN_FOLDER PROPERTY IMAGE   exit 0 if the image has the property, 1 if not
//   viewer-check match TAP_FOLDER STILLS_FOLDER     the live show's tapped frames against the capture's stills
// Times are wall-clock seconds since the epoch. Exit code 0 when every check holds, 1 otherwise, 2 on misuse.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tests/viewer_check/audio_match.h"
#include "tests/viewer_check/beat_judge.h"
#include "tests/viewer_check/frame_rules.h"
#include "tests/viewer_check/live_match.h"
#include "tests/viewer_check/music_grid.h"
#include "tests/viewer_check/run_watch.h"

namespace {

const double showSeconds = endSeconds;
const double bytesPerSecond = 44100 * 4;  // 16-bit stereo at 44.1 kHz
// The show starts its music once the stage is built and drawn once, just before its first frame; the disk
// driver writes a buffer, then sleeps a buffer's time before it mixes the next.
const double buffersAfterFirstFrame = 2;
const double quietestMusic = -45;         // dB below full scale, in every window
const double weakestCorrelation = 0.95;   // in every window
const double gainLow = 0.5, gainHigh = 2; // recording loudness over the file's
const double slowestRecording = 0.8;       // seconds recorded per second of wall clock, from music start to end

int check(bool ok, const std::string& text) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", text.c_str());
    return ok ? 0 : 1;
}

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
    return buffer;
}

// When the bytes of the sample at the given position reached the file, from the sizes watched during the run.
Moment written(const std::vector<SizeSample>& sizes, double seconds) {
    const double byte = seconds * bytesPerSecond;
    Moment m{sizes.front().time, sizes.back().time, false};
    for (const SizeSample& s : sizes) {
        if (s.bytes <= byte) m.after = s.time;
        if (s.bytes > byte) {
            m.by = s.time;
            m.seen = true;
            break;
        }
    }
    return m;
}

int audio(const std::string& recording, const std::string& music, const std::string& watchLog, double stageBuilt) {
    const AudioMatch m = matchRecording(recording, music);
    if (!m.found) return check(false, "the recording is the music: it is not found in the first 20 s of the recording");
    std::printf("recording %.3f s, music from %.4f s in it, gain %.3f\n", m.recordingSeconds, m.musicStartSeconds, m.gain);
    double weakest = 1, quietest = 0;
    for (const AudioWindow& w : m.windows) {
        std::printf("  music %4.0f s: correlation %.5f, level %.1f dBFS\n", w.startSeconds, w.correlation, w.levelDb);
        weakest = std::min(weakest, w.correlation);
        quietest = std::min(quietest, w.levelDb);
    }
    int failures = check(!m.windows.empty() && weakest >= weakestCorrelation,
                         format("the recording is the music: weakest correlation of a 5 s window %.5f (at least %.2f)",
                                weakest, weakestCorrelation));
    failures += check(!m.windows.empty() && quietest >= quietestMusic,
                      format("the music is not silent: quietest 5 s window %.1f dBFS (at least %.0f)", quietest,
                             quietestMusic));
    failures += check(m.gain >= gainLow && m.gain <= gainHigh,
                      format("the music plays at its own loudness: gain %.3f (%.1f to %.1f)", m.gain, gainLow, gainHigh));

    const RunLog log = readRunLog(watchLog);
    if (log.sizes.empty()) return check(false, "the watch saw the recording grow");
    const Moment musicWritten = written(log.sizes, m.musicStartSeconds);
    const double firstFrame = log.frames.empty() ? stageBuilt : log.frames.front().shown.by;
    const double latest = firstFrame + buffersAfterFirstFrame * log.mixedBufferBytes() / bytesPerSecond;
    failures += check(musicWritten.seen && musicWritten.by >= stageBuilt && musicWritten.after <= latest,
                      format("the music starts with the show: reached the file %.3f to %.3f s after the stage was "
                             "built, and at most %.3f s after it the first frame and two mixed buffers",
                             musicWritten.after - stageBuilt, musicWritten.by - stageBuilt, latest - stageBuilt));
    // For the run's length, counted from the music's start (the show clock's zero at the mixer).
    if (musicWritten.seen) std::printf("music_start %.4f %.4f\n", musicWritten.after, musicWritten.by);
    if (!log.frames.empty())
        std::printf("the first frame reached the screen %.3f to %.3f s after the music reached the file\n",
                    log.frames.front().shown.after - musicWritten.by, log.frames.front().shown.by - musicWritten.after);
    const double recorded = m.recordingSeconds - m.musicStartSeconds, wall = log.sizes.back().time - musicWritten.after;
    failures += check(recorded >= slowestRecording * wall,
                      format("the recording keeps up with the wall clock: %.2f s of music over %.2f s (at least %.0f%%)",
                             recorded, wall, slowestRecording * 100));
    return failures ? 1 : 0;
}

int frames(const std::string& runFolder, const std::string& captureLog, const std::string& watchLog,
           double processStart, double showEnd) {
    const Titles titles = loadTitles(runFolder);
    std::printf("titles: ");
    for (const TitleImage& t : titles) std::printf("%s %dx%d at (%d, %d); ", t.name.c_str(), t.width, t.height, t.left, t.top);
    // The show ends 50 s of its clock after the clock starts, which is after its window is mapped: the
    // stage is built and rehearsed in the window before the music starts.
    const RunLog log = readRunLog(watchLog);
    double low = processStart;
    const double high = showEnd - showSeconds;
    if (log.windowOpened.seen) low = std::max(low, log.windowOpened.after);
    std::printf("\nthe show clock started %.3f to %.3f s after the process\n", low - processStart, high - processStart);
    if (high < low) return check(false, "the show's end and its window's opening agree on when its clock started");
    // A frame shows the scene as the frame before it left it, so it can be one frame time old when it shows.
    const std::vector<Capture> captures =
        loadCaptures(captureLog, titles, processStart, low, high, log.longestFrame());
    return checkFrames(captures) ? 1 : 0;
}

// The bare scene must have drawn this many frames in each of its runs for its median to stand for one frame.
const std::size_t fewestBareFrames = 20;

// The judge's one frame: the mean of the bare scene's median frames in its runs before and after the show
// (named in one argument, separated by commas), so that a load that changes during the show moves it as
// it moves the show's. 0 where a run drew too few frames.
double bareSceneFrame(const std::string& bareLogs) {
    double sum = 0;
    int runs = 0;
    std::size_t from = 0;
    while (from <= bareLogs.size()) {
        const std::size_t comma = std::min(bareLogs.find(',', from), bareLogs.size());
        const RunLog bare = readRunLog(bareLogs.substr(from, comma - from));
        std::printf("the bare scene's run %d: %zu frames, median %.1f ms\n", runs + 1, bare.frames.size(),
                    bare.medianFrame() * 1000);
        if (bare.frames.size() < fewestBareFrames) return 0;
        sum += bare.medianFrame();
        ++runs;
        from = comma + 1;
    }
    return sum / runs;
}

// At the mixer the disk driver's file holds the music whole, found once; as heard, each beat is found
// on its own.
int beats(const std::string& recording, const std::string& music, const std::string& watchLog,
          const std::string& bareLogs, const std::string& where, JudgeLimits limits) {
    limits.oneFrame = bareSceneFrame(bareLogs);
    if (limits.oneFrame <= 0)
        return check(false, format("the bare scene drew at least %.0f frames in each run, to measure one frame by",
                                   double(fewestBareFrames)));
    const RunLog log = readRunLog(watchLog);
    if (log.heard) {
        const BeatClock clock = heardClock(log, loadSounds(recording, music));
        if (!clock.zero.seen)
            return check(false, "the music's start is found in the recording (which must open with silence)");
        return checkRun(log, clock, limits, where) ? 1 : 0;
    }
    const AudioMatch m = matchRecording(recording, music);
    if (!m.found) return check(false, "the music is not found in the recording, so its beats cannot be placed");
    std::printf("music from %.4f s in the recording\n", m.musicStartSeconds);
    return checkRun(log, mixerClock(log, m), limits, where) ? 1 : 0;
}

// Louder than this (of full scale 32768) is sound: about -54 dBFS, far below the music's quietest.
const float silentLevel = 64;

// A show ended while its music played (Escape, a close): nothing but what the output held when the music
// stopped (held seconds) may be heard after the picture stopped, within a frame. Judged by the middle of
// each moment's bracket, as the beats are; the sound's moment is when its last loud sample was played, the
// latency of the monitor taken off, placed as the beats are placed.
int ending(const std::string& recording, const std::string& watchLog, const std::string& bareLogs, double held) {
    const double oneFrame = bareSceneFrame(bareLogs);
    if (oneFrame <= 0)
        return check(false, format("the bare scene drew at least %.0f frames in each run, to measure one frame by",
                                   double(fewestBareFrames)));
    const RunLog log = readRunLog(watchLog);
    if (!log.heard || log.sizes.empty() || log.frames.empty())
        return check(false, "the watch recorded a sound server and saw frames");
    const double soundEnd = lastSoundSeconds(recording, silentLevel);
    if (soundEnd < 0) return check(false, "the show was heard before it ended");
    const Moment heard = recordedAt(log, soundEnd - 1 / bytesPerSecond);
    // The show's last frame: a change seen once its window had gone is the screen behind it.
    Moment lastFrame = log.frames.front().shown;
    for (const ShownFrame& f : log.frames)
        if (!log.windowClosed.seen || f.shown.by <= log.windowClosed.after) lastFrame = f.shown;
    const double after = (heard.after + heard.by) / 2 - (lastFrame.after + lastFrame.by) / 2;
    return check(heard.seen && after <= held + oneFrame,
                 format("the sound ended %.0f ms after the last frame reached the screen (%.0f to %.0f", after * 1000,
                        (heard.after - lastFrame.by) * 1000, (heard.by - lastFrame.after) * 1000) +
                     format("; at most %.1f ms held and one bare-scene frame, %.1f ms)", held * 1000, oneFrame * 1000));
}

// The recording's dates against a reference stream's own: each reference click, where the recording puts
// it (as the beats are placed) less where the clicking stream's latency put it. The median of them may be
// off by a tenth of a 60 Hz frame: every limit the recording serves is a frame or more.
const double recorderLimit = 1.0 / 60 / 10;  // seconds
const float clickLevel = 5000;         // of full scale 32768: a quarter of the clicks' level
const double clickQuiet = 0.2;         // seconds of silence before each click
const std::size_t fewestClicks = 10;

// The clicks found in the recording against the logged ones: the median offset and the extremes, seconds;
// the median is NAN if fewer than fewestClicks were found.
struct ClickOffsets {
    double median = NAN, least = 0, most = 0;
};
ClickOffsets clickOffsets(const RunLog& log, const std::vector<double>& onsets, const std::vector<double>& clicks) {
    std::vector<double> offsets;
    for (const double onset : onsets) {
        const Moment at = recordedAt(log, onset);
        if (!at.seen) continue;
        const double heard = (at.after + at.by) / 2;
        for (const double click : clicks)
            if (std::fabs(heard - click) < 0.25) offsets.push_back(heard - click);
    }
    if (offsets.size() < fewestClicks) return {};
    std::sort(offsets.begin(), offsets.end());
    return {offsets[offsets.size() / 2], offsets.front(), offsets.back()};
}

// The control: each of the recording's dates moved a piece early, as a latency asked before the piece was
// dropped gives them.
RunLog datedByPieceStart(RunLog log) {
    for (std::size_t i = log.sizes.size(); i-- > 1;) {
        log.sizes[i].time -= (log.sizes[i].bytes - log.sizes[i - 1].bytes) / bytesPerSecond;
        log.sizes[i].before = log.sizes[i].time;
    }
    return log;
}

int recorder(const std::string& recording, const std::string& clickLog, const std::string& where) {
    const RunLog log = readRunLog(clickLog);
    const std::vector<double> clicks = readClicks(clickLog);
    const std::vector<double> onsets = soundOnsets(recording, clickLevel, clickQuiet);
    if (!log.heard || clicks.size() < fewestClicks)
        return check(false, "the reference stream played its clicks and the recording was dated " + where);
    const ClickOffsets found = clickOffsets(log, onsets, clicks);
    const ClickOffsets control = clickOffsets(datedByPieceStart(log), onsets, clicks);
    int failures = check(std::fabs(found.median) <= recorderLimit,
                         "the recording dates a reference stream's clicks " + where + " as that stream does: " +
                             format("median %+.2f ms (%+.2f to %+.2f", found.median * 1000, found.least * 1000,
                                    found.most * 1000) +
                             format(", %.0f sounds found for %.0f clicks; at most %.2f ms either way)",
                                    double(onsets.size()), double(clicks.size()), recorderLimit * 1000));
    failures += check(!(std::fabs(control.median) <= recorderLimit),
                      format("control: the same with each date a piece early fails: median %+.2f ms",
                             control.median * 1000));
    return failures;
}

int image(const std::string& runFolder, const std::string& property, const std::string& path) {
    const Titles titles = loadTitles(runFolder);
    std::string detail;
    const bool holds = imageHas(property, measureFrame(readCapture(path), titles), detail);
    std::printf("%s: %s\n", path.c_str(), detail.c_str());
    return holds ? 0 : 1;
}

int usage() {
    std::fprintf(stderr, "usage: viewer-check watch PID SOUND_FILE [SOURCE] | audio RECORDING MUSIC WATCH_LOG "
                         "STAGE_BUILT | beats RECORDING MUSIC WATCH_LOG BARE_WATCH_LOGS WHERE [FRAMES END_GOING_MS] | ending "
                         "RECORDING WATCH_LOG BARE_WATCH_LOGS HELD_MS | clicks COUNT RECORDING SOURCE | recorder RECORDING "
                         "CLICK_LOG WHERE | frames RUN_FOLDER CAPTURES WATCH_LOG PROCESS_START SHOW_END | image RUN_FOLDER PROPERTY IMAGE | match TAP_FOLDER STILLS_FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if ((args.size() == 3 || args.size() == 4) && args[0] == "watch")
            return watchRun(std::stoi(args[1]), args[2], args.size() == 4 ? args[3] : "");
        if (args.size() == 5 && args[0] == "audio") return audio(args[1], args[2], args[3], std::stod(args[4]));
        if (args.size() == 6 && args[0] == "frames")
            return frames(args[1], args[2], args[3], std::stod(args[4]), std::stod(args[5]));
        if ((args.size() == 6 || args.size() == 8) && args[0] == "beats") {
            JudgeLimits limits;
            if (args.size() == 8) {
                limits.framesEitherSide = std::stod(args[6]);
                limits.endGoing = std::stod(args[7]) / 1000;
            }
            return beats(args[1], args[2], args[3], args[4], args[5], limits);
        }
        if (args.size() == 5 && args[0] == "ending")
            return ending(args[1], args[2], args[3], std::stod(args[4]) / 1000);
        if (args.size() == 4 && args[0] == "clicks") return playClicks(std::stoi(args[1]), args[2], args[3]);
        if (args.size() == 4 && args[0] == "recorder") return recorder(args[1], args[2], args[3]);
        if (args.size() == 4 && args[0] == "image") return image(args[1], args[2], args[3]);
        if (args.size() == 3 && args[0] == "match") return checkLiveFrames(args[1], args[2]) ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "viewer-check: %s\n", e.what());
        return 2;
    }
    return usage();
}
