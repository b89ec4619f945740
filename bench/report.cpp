// Reads the logs that the probe wrote for each run of the show and the baseline, and Google Benchmark's
// CSV of the null-device measurements, and prints the benchmark's table: each figure the median of the
// runs with their range, then each target with the measured ratio and whether it is met.
// Usage: bench_report RESULTS_FOLDER
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const double settleMs = 1000;                               // frames in the show's first second are left out
const double eventWindowMs = 200;                           // either side of an event
const double eventTimesMs[] = {12000, 19000, 30000, 35000, 40000};  // show clock
const double stageTargetMs = 30;
// Before its music starts the show may take the baseline's device creation (same round) and this much.
const double startUpOverDeviceTargetMs = 30;
// The show built with fewer helper threads for its preload (0: all of it on the main thread before the
// device opens), run to its first frames only.
const char* const preloadVariants[] = {"threads-2", "threads-1", "threads-0"};
// report() looks for a log named after each size, such as mix-512-1.log, and passes over the ones
// that do not exist. A size missing from this list is never read, even when its log lies in the
// folder.
const int mixBuffers[] = {256, 512, 1024, 2048};  // sample frames per mixing pass, as run.sh tries them
// Only marks the show's row in the mixer table; no verdict depends on it.
const int showMixBuffer = 2048;                   // the show's own
const double captureOverLiveTarget = 0.6;  // the capture's frames a second over the live show's, at least
const double captureSsimTarget = 0.985;    // a captured frame against the still of the same moment, at least
const double stageOverDecodeTarget = 2.0;
const double startRatioTarget = 1.5;
const double maxOverMedianTarget = 3.0;
const double p99OverMedianTarget = 1.5;
const double frameCodeShareTarget = 0.01;
const double rssRatioTarget = 1.5;
// The window sizes of the show's runs: resolution.txt's, and a common screen's, run beside it.
const char* const standardWindow = "1024x768";
// Also part of the log's name, show-1920x1080-1.log for the first round, so a change here must go
// with the name under which the runs are stored.
const char* const largeWindow = "1920x1080";
const double nearEventOverMedianTarget = 1.5;  // the longest frame within 200 ms of a cue, over the median
// The picture against the music: every event within one frame of the bare scene of its beat and never
// outside earliest..latest (the viewer check's own windows); the median frame through a sound server
// against that at the mixer.
const double syncEarliestMs = -60;
// With syncEarliestMs this caps the printed limits, which shrink further when the bare scene's
// frame is shorter than the cap. The count of events outside comes ready from the figures file and
// is not worked out from these two.
const double syncLatestMs = 40;
const double heardFrameSpread = 0.10;
// The runs of bench/run.sh's beats, each a file "beats-NAME.txt" with viewer-check's figures line.
const char* const soundRuns[][2] = {{"disk", "at the mixer"}, {"pulseaudio", "as heard through PulseAudio"},
                                    {"pipewire", "as heard through PipeWire"}};

// One line the probe's note() wrote: name, time, resident set, and a path where there is one.
// While a line is being read, ms holds whatever number follows the name, so for other kinds of
// line it is not always a time.
struct Event {
    std::string name;
    std::string path;
    double ms;  // since the process was started
    double residentKb;
};

// One run of a program as its log tells it. swaps, swapsCpu and swapUsage grow together, so index
// i means the same buffer swap in all three. The fields that start as NAN stay so when their line
// is missing, and the figures made from them then print as nan.
struct RunLog {
    std::vector<Event> events;
    std::vector<double> swaps;      // ms since the process was started
    std::vector<double> swapsCpu;   // ms of processor time of all the program's threads
    // Running totals since the process began, as getrusage gives them. What one frame used is the
    // difference between its entry and the one before.
    std::vector<std::vector<double>> swapUsage;  // per swap: user ms, system ms, page faults, preemptions
    double rssKb = NAN;
    int exitCode = -1;
    std::vector<double> mixEnds;  // ms since the process was started, one per mixing pass
    double mixPeriodMs = NAN;     // the time one pass's buffer plays
};

// The NAN defaults stand for no measurement. They print as nan, and since every comparison with
// NAN is false, a target measured from one comes out as MISSED.
struct Range {
    double median = NAN, low = NAN, high = NAN;
};

// A file that cannot be opened gives no lines and so an empty log, not an error. That keeps a
// round without a baseline log in step: it still adds one NAN entry to each baseline figure.
RunLog readLog(const fs::path& file) {
    RunLog log;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Event e;
        // Each kind of line has a number right after its name, so it is read before the kind is
        // known. For mix_buffer it is the buffer's frames, for rss_kb kilobytes and for exit the
        // status; for the others that are kept it is a time in ms.
        fields >> e.name >> e.ms;
        double cpuMs = 0;
        if (e.name == "swap" && fields >> cpuMs) {
            log.swaps.push_back(e.ms);
            log.swapsCpu.push_back(cpuMs);
            // Filled with NAN first, so that a line ending early leaves the figures it lacks as
            // NAN, while swapUsage still gets its entry and stays in step with swaps.
            std::vector<double> usage(4, NAN);
            for (double& u : usage) fields >> u;
            log.swapUsage.push_back(usage);
        } else if (e.name == "mix_buffer") {
            double rate = 0;
            // Here e.ms holds the buffer's sample frames. A buffer of 2048 at 48000 a second plays
            // for 2048 * 1000 / 48000 = 42.7 ms. A rate of zero is refused, as it would make the
            // period infinite.
            if (fields >> rate && rate > 0) log.mixPeriodMs = e.ms * 1000 / rate;
        } else if (e.name == "mix") {
            double end = 0;
            if (fields >> end) log.mixEnds.push_back(end);
        } else if (e.name == "rss_kb")
            log.rssKb = e.ms;
        else if (e.name == "exit")
            log.exitCode = int(e.ms);
        else if (fields >> e.residentKb) {
            // What reaches this branch has a second number, the resident set. The probe's closing
            // hwm_kb line has only one, so it fails the test above and does not become an event.
            // Events without a path leave e.path empty.
            fields >> e.path;
            log.events.push_back(e);
        }
    }
    return log;
}

// Takes the first event of that name in the order of the log. The NAN for a missing event spreads
// through the sums and differences made with it, so a run that never reached a stage shows nan
// rather than a believable number.
double firstEvent(const RunLog& log, const std::string& name) {
    for (const Event& e : log.events)
        if (e.name == name) return e.ms;
    return NAN;
}

// Nearest-rank percentile of values, p in 0..100.
double percentile(std::vector<double> values, double p) {
    // An empty list has no rank to take, and the clamp below needs an upper bound of at least 1.
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    // The result is always one of the measured values, never a mean of two. Of 3 values the median
    // is rank ceil(1.5) = 2, of 4 it is rank 2, the lower of the middle pair. The 95th percentile
    // of 10 is rank ceil(9.5) = 10, and p = 100 gives the largest. The clamp lifts p = 0 to rank
    // 1.
    const size_t rank = size_t(std::ceil(p / 100 * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

Range rangeOf(const std::vector<double>& values) {
    // The minimum and maximum below are dereferenced, which an empty list does not allow. The NAN
    // range returned instead lets a missing measurement print as nan.
    if (values.empty()) return {};
    return {percentile(values, 50), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

// Serves for units, with 1e3 to turn ms into us, and for ratios, with 1 / median. In a ratio made
// this way the spread is that of r alone, since the divisor is a single number.
Range scaled(const Range& r, double factor) { return {r.median * factor, r.low * factor, r.high * factor}; }

// Frame durations (ms) of the frames that begin at least settleMs after the first presented frame,
// measured on the clock of stamps (one stamp per swap: wall or processor time).
std::vector<double> settledFrames(const std::vector<double>& swaps, const std::vector<double>& stamps) {
    std::vector<double> frames;
    // The wall clock picks the frames whichever clock measures them, so the wall and processor
    // figures cover the same frames. With the first swap at 400 ms, a frame counts if it begins at
    // 1400 ms or later. An empty or single-entry list never enters the loop, so front() is not
    // reached without an element. stamps must be as long as swaps.
    for (size_t i = 1; i < swaps.size(); ++i)
        if (swaps[i - 1] >= swaps.front() + settleMs) frames.push_back(stamps[i] - stamps[i - 1]);
    return frames;
}

// Measures on the wall clock by using the swap times as their own stamps.
std::vector<double> settledFrames(const std::vector<double>& swaps) { return settledFrames(swaps, swaps); }

double framesPerSecond(const std::vector<double>& swaps) {
    const std::vector<double> frames = settledFrames(swaps);
    double total = 0;
    for (double f : frames) total += f;
    // The rate is frames over the time they took, not a mean of single rates, so long frames weigh
    // by their length: frames of 10, 10 and 40 ms give 3 * 1000 / 60 = 50. A run with no frame
    // after the settling time gives NAN instead of dividing by zero.
    return total > 0 ? double(frames.size()) * 1000 / total : NAN;
}

// The show clock counts from the start of the music (held back after that by when the music is heard,
// with SDL's dummy driver at most one mixing pass, well inside an event's window).
double showClockZero(const RunLog& log) { return firstEvent(log, "music_start"); }

// The longest frame that overlaps the window around an event on the show clock.
double longestFrameNear(const RunLog& log, double eventMs) {
    // With music_start at 400 ms and an event at 12000, the centre is 12400 and the window 12200
    // to 12600. A frame from 12190 to 12230 overlaps it and counts with its full 40 ms, not just
    // the part inside.
    const double centre = showClockZero(log) + eventMs;
    double longest = 0;
    for (size_t i = 1; i < log.swaps.size(); ++i)
        if (log.swaps[i] >= centre - eventWindowMs && log.swaps[i - 1] <= centre + eventWindowMs)
            longest = std::max(longest, log.swaps[i] - log.swaps[i - 1]);
    return longest;
}

// Each run adds one entry to a figure's vector, and ratios() pairs show and baseline by index, so
// a run has to add its entry even when the value is NAN. The variants' runs go through addStartUp
// alone and leave the frame figures empty. steps is different: a label gets an entry only when its
// event occurs.
struct ShowFigures {
    // ms from process start: the engine's timer start (start of createDevice), its return, the music's
    // start, which is the show clock's zero; then device creation and the start-up before the music
    std::vector<double> timerStart, deviceEnd, musicStart, device, beforeMusic;
    std::vector<double> stage, start, median, p95, p99, max, fps, rssMb, maxOverMedian, p99OverMedian;
    std::vector<double> cpuMedian, cpuP99, cpuMax, cpuP99OverMedian, cpuMaxOverMedian;
    // One inner vector for each time in eventTimesMs, made at construction because addShowRun
    // indexes it without growing it.
    std::vector<std::vector<double>> nearEvent = std::vector<std::vector<double>>(std::size(eventTimesMs));
    // The map sorts by label, so stepOrder keeps the order in which labels were first met, which
    // is the order of the printed table. Each label in stepOrder has an entry in both maps.
    std::map<std::string, std::vector<double>> steps, stepResidentMb;
    std::vector<std::string> stepOrder;
};

struct BaselineFigures {
    std::vector<double> start, fps, rssMb, device;
};

double deviceCreation(const RunLog& log) { return firstEvent(log, "device_end") - firstEvent(log, "device_begin"); }

// The start-up figures alone, for the runs that end after their first frames.
void addStartUp(const RunLog& log, ShowFigures& figures) {
    const double timer = firstEvent(log, "device_begin"), music = firstEvent(log, "music_start");
    figures.timerStart.push_back(timer);
    figures.deviceEnd.push_back(firstEvent(log, "device_end"));
    figures.musicStart.push_back(music);
    figures.device.push_back(deviceCreation(log));
    figures.beforeMusic.push_back(music - timer);
    // Stage building runs from the return of createDevice to the start of the music; beforeMusic
    // above it also holds the device creation. With device_begin at 20, device_end at 90 and the
    // music at 115 ms, beforeMusic is 95 and stage is 25.
    figures.stage.push_back(music - firstEvent(log, "device_end"));
    figures.start.push_back(log.swaps.empty() ? NAN : log.swaps.front());
    figures.rssMb.push_back(log.rssKb / 1024);
}

// The stage-building interval split at each probe event: what the time between two events went to.
void addSteps(const RunLog& log, ShowFigures& figures) {
    const double from = firstEvent(log, "device_end"), to = firstEvent(log, "music_start");
    std::map<std::string, int> seen;
    // Stops one short of the end because a step is closed by the event after it, which gives both
    // its duration and the resident set at its end.
    for (size_t i = 0; i + 1 < log.events.size(); ++i) {
        const Event& e = log.events[i];
        // The interval takes in device_end and leaves out music_start, so the first step begins
        // when the device is ready and the last one ends as the music starts.
        if (e.ms < from || e.ms >= to) continue;
        std::string label = e.name + (e.path.empty() ? "" : " " + e.path);
        // A file opened twice in one run gets a second label, so its first, real load is not mixed
        // with the later one. From the third time on, the openings share the "(again)" label,
        // which can then hold more than one entry for a run.
        if (seen[label]++) label += " (again)";
        if (!figures.steps.count(label)) figures.stepOrder.push_back(label);
        figures.steps[label].push_back(log.events[i + 1].ms - e.ms);
        figures.stepResidentMb[label].push_back(log.events[i + 1].residentKb / 1024);
    }
}

void addShowRun(const RunLog& log, ShowFigures& figures) {
    const std::vector<double> frames = settledFrames(log.swaps);
    const double median = percentile(frames, 50);
    // addStartUp is shared with the runs of the preload variants, so a start-up figure means the
    // same in both tables.
    addStartUp(log, figures);
    figures.median.push_back(median);
    figures.p95.push_back(percentile(frames, 95));
    figures.p99.push_back(percentile(frames, 99));
    figures.max.push_back(percentile(frames, 100));
    // The ratio is taken inside the run, against its own median, and the report then takes the
    // median of these ratios. A run that was slow throughout therefore does not look uneven.
    figures.maxOverMedian.push_back(percentile(frames, 100) / median);
    figures.p99OverMedian.push_back(percentile(frames, 99) / median);
    figures.fps.push_back(framesPerSecond(log.swaps));
    for (size_t i = 0; i < std::size(eventTimesMs); ++i)
        figures.nearEvent[i].push_back(longestFrameNear(log, eventTimesMs[i]));
    // The same frames as above, measured by the processor time of all threads. A frame that was
    // long only because the program waited is not long here.
    const std::vector<double> cpuFrames = settledFrames(log.swaps, log.swapsCpu);
    const double cpuMedian = percentile(cpuFrames, 50);
    figures.cpuMedian.push_back(cpuMedian);
    figures.cpuP99.push_back(percentile(cpuFrames, 99));
    figures.cpuMax.push_back(percentile(cpuFrames, 100));
    figures.cpuP99OverMedian.push_back(percentile(cpuFrames, 99) / cpuMedian);
    figures.cpuMaxOverMedian.push_back(percentile(cpuFrames, 100) / cpuMedian);
    addSteps(log, figures);
}

// The longest frame after the first second, and what it went to: wall and processor time, user and
// system time, page faults and preemptions by the scheduler.
void printLongestFrame(const RunLog& log, int run) {
    // 0 means none found yet. It cannot be a real answer, since a frame is named by the swap that
    // ends it and the first of those is index 1. Of equally long frames the first is kept.
    size_t longest = 0;
    for (size_t i = 1; i < log.swaps.size(); ++i)
        if (log.swaps[i - 1] >= log.swaps.front() + settleMs &&
            (longest == 0 || log.swaps[i] - log.swaps[i - 1] > log.swaps[longest] - log.swaps[longest - 1]))
            longest = i;
    // A run without a frame after the first second has no row in the table, which also keeps the
    // index longest - 1 below from going under zero.
    if (longest == 0) return;
    const std::vector<double>& now = log.swapUsage[longest];
    const std::vector<double>& before = log.swapUsage[longest - 1];
    std::printf("| %d | %.1f s | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.0f | %.0f |\n", run,
                (log.swaps[longest] - showClockZero(log)) / 1000, log.swaps[longest] - log.swaps[longest - 1],
                log.swapsCpu[longest] - log.swapsCpu[longest - 1], now[0] - before[0], now[1] - before[1],
                now[2] - before[2], now[3] - before[3]);
}

void addBaselineRun(const RunLog& log, BaselineFigures& figures) {
    figures.start.push_back(log.swaps.empty() ? NAN : log.swaps.front());
    figures.fps.push_back(framesPerSecond(log.swaps));
    figures.rssMb.push_back(log.rssKb / 1024);
    figures.device.push_back(deviceCreation(log));
}

// Google Benchmark's CSV: one row per repetition (aggregate rows are skipped), times in ms.
std::map<std::string, std::vector<double>> readBenchmarkCsv(const fs::path& file) {
    // Brings each time to ms, so 250 us becomes 0.25. A unit outside these four makes at() throw.
    static const std::map<std::string, double> msPerUnit = {{"ns", 1e-6}, {"us", 1e-3}, {"ms", 1}, {"s", 1e3}};
    std::map<std::string, std::vector<double>> times;
    std::ifstream in(file);
    std::string line;
    bool header = false;
    while (std::getline(in, line)) {
        if (line.rfind("name,", 0) == 0) {
            header = true;
            continue;
        }
        // Whatever precedes the row of column names is not a measurement, so nothing is taken
        // until that row has been seen.
        if (!header) continue;
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        if (cells.size() < 5) continue;
        std::string name = cells[0];
        // The names are quoted in the CSV. Without the quotes removed, the suffix test below and
        // the look-ups by plain name would find no match.
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        const size_t suffix = name.rfind('_');
        const std::string tail = suffix == std::string::npos ? "" : name.substr(suffix);
        // Only these four endings mark a summary row. A plain name may hold underscores too:
        // build_stage_null ends in "_null" and is kept.
        if (tail == "_mean" || tail == "_median" || tail == "_stddev" || tail == "_cv") continue;
        // Cell 2 is the real time per iteration and cell 4 its unit. Repetitions carry the same
        // name, so they gather in one vector, from which rangeOf makes the median and spread.
        times[name].push_back(std::stod(cells[2]) * msPerUnit.at(cells[4]));
    }
    return times;
}

std::string format(const Range& r, const char* unit, int decimals) {
    char text[128];
    // For example, a median of 12.34 between 11 and 14.06 with one decimal gives "12.3 ms (11.0 to
    // 14.1)". snprintf cuts the text to fit the buffer rather than writing past it.
    std::snprintf(text, sizeof text, "%.*f %s (%.*f to %.*f)", decimals, r.median, unit, decimals, r.low, decimals,
                  r.high);
    return text;
}

void row(const std::string& what, const std::string& show, const std::string& baseline = "",
         const std::string& ratio = "") {
    std::printf("| %s | %s | %s | %s |\n", what.c_str(), show.c_str(), baseline.c_str(), ratio.c_str());
}

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    // Pairs by position, which stands for the round, and stops at the shorter list. Show starts of
    // 300 and 500 against baseline starts of 200 and 250 give 1.5 and 2. Dividing within a round
    // cancels much of what slowed both programs at that time.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) r.push_back(a[i] / b[i]);
    return r;
}

// For upper limits only; the capture's targets are lower limits and printCapture judges them
// itself. The comparison uses the unrounded value, so 1.504 against 1.5 prints as 1.50 and is
// still MISSED.
void verdict(const std::string& target, double measured, double limit, const char* unit, int decimals) {
    std::printf("| %s | %.*f%s | %.*f%s | %s |\n", target.c_str(), decimals, measured, unit, decimals, limit, unit,
                measured <= limit ? "met" : "MISSED");
}

struct FrameCode {
    std::string worstMoment;
    Range worst;  // ms per call
};

FrameCode worstFrameCode(const std::map<std::string, std::vector<double>>& bench) {
    FrameCode code;
    for (const auto& [name, times] : bench) {
        if (name.rfind("timeline_frame", 0) != 0) continue;
        const Range r = rangeOf(times);
        // Moments are compared by their medians, so one slow repetition does not decide the worst.
        // The empty name lets the first match in, which is needed because a comparison with the
        // initial NAN would be false. Without a match the name stays empty and the range NAN.
        if (code.worstMoment.empty() || r.median > code.worst.median) code = {name, r};
    }
    return code;
}

void printFrameCodeMoments(const std::map<std::string, std::vector<double>>& bench, double medianFrameMs) {
    std::printf("\nPer-frame code (updateTimeline with its cues) on the null device, per call:\n\n");
    std::printf("| moment | time per call | share of the show's median frame |\n|---|---|---|\n");
    for (const auto& [name, times] : bench) {
        if (name.rfind("timeline_frame", 0) != 0) continue;
        const Range r = rangeOf(times);
        std::printf("| %s | %s | %.4f%% |\n", name.c_str(), format(scaled(r, 1e3), "us", 2).c_str(),
                    100 * r.median / medianFrameMs);
    }
}

// A sound card plays one buffer while the next is mixed: a pass that ends more than two buffers' time
// after the one before left it nothing to play. Counted from the music's start on.
struct MixFigures {
    std::vector<double> passes, underruns, longestGapPeriods;
    // Overwritten by each run added, since the runs gathered in one MixFigures were made with the
    // same requested buffer.
    double periodMs = NAN;
};

void addMixRun(const RunLog& log, MixFigures& figures) {
    const double from = firstEvent(log, "music_start");
    double underruns = 0, longest = 0, passes = 0;
    for (size_t i = 1; i < log.mixEnds.size(); ++i) {
        // A gap counts only when the pass that opens it ended after the music's start, so the
        // slower passes during start-up are not taken for underruns.
        if (log.mixEnds[i - 1] < from) continue;
        const double gap = log.mixEnds[i] - log.mixEnds[i - 1];
        // At 512 frames and 48000 a second the period is 10.7 ms, so a gap of 25 ms is over the
        // limit of 21.3 and counts once, however long it is. It also gives 2.34 periods for the
        // longest gap.
        underruns += gap > 2 * log.mixPeriodMs ? 1 : 0;
        longest = std::max(longest, gap / log.mixPeriodMs);
        ++passes;
    }
    figures.passes.push_back(passes);
    figures.underruns.push_back(underruns);
    figures.longestGapPeriods.push_back(longest);
    figures.periodMs = log.mixPeriodMs;
}

void printMixBuffers(const std::map<int, MixFigures>& mixes) {
    if (mixes.empty()) return;
    std::printf("\nThe mixer's buffer under load (the show drawing, two busy loops; a gap of more than two\n"
                "buffers between the ends of two mixing passes is an underrun on a sound card):\n\n");
    std::printf("| buffer | plays | passes | underruns (all runs) | longest gap |\n|---|---|---|---|---|\n");
    int smallest = 0;
    // Goes from the largest buffer to the smallest, so that smallest, overwritten at each size
    // without an underrun, ends as the lowest such size. With no underruns at 2048 and 1024 but
    // some at 512 and 256, it ends at 1024.
    for (auto it = mixes.rbegin(); it != mixes.rend(); ++it) {
        const auto& [frames, f] = *it;
        double underruns = 0;
        for (double u : f.underruns) underruns += u;
        if (underruns == 0 && !f.underruns.empty()) smallest = frames;
        std::printf("| %d frames%s | %.1f ms | %s | %.0f | %s |\n", frames, frames == showMixBuffer ? " (the show's)" : "",
                    f.periodMs, format(rangeOf(f.passes), "", 0).c_str(), underruns,
                    format(rangeOf(f.longestGapPeriods), "buffers", 2).c_str());
    }
    // 0 means that each size had an underrun in some run, and then the sentence is left out.
    if (smallest) std::printf("\nThe smallest buffer without an underrun in any run: %d frames.\n", smallest);
}

// The lines "capture_fps N" and "capture_ssim S" that run.sh writes after its rounds.
void printCapture(const fs::path& folder, double liveFps) {
    std::ifstream in(folder / "capture.log");
    double fps = NAN, ssim = NAN;
    for (std::string name; in >> name;) {
        double value = NAN;
        in >> value;
        if (name == "capture_fps") fps = value;
        if (name == "capture_ssim") ssim = value;
    }
    // Without a capture_fps line, or without the file, there is no table at all. A missing
    // capture_ssim alone still prints its row, as nan and MISSED.
    if (std::isnan(fps)) return;
    std::printf("\n| capture | measured | limit | |\n|---|---|---|---|\n");
    std::printf("| frames per second, over the live show's (%.1f fps, median of the rounds) | %.1f fps = %.2fx | "
                "%.2fx | %s |\n", liveFps, fps, fps / liveFps, captureOverLiveTarget,
                fps / liveFps >= captureOverLiveTarget ? "met" : "MISSED");
    std::printf("| SSIM of a captured frame against the still of the same moment | %.4f | %.3f | %s |\n", ssim,
                captureSsimTarget, ssim >= captureSsimTarget ? "met" : "MISSED");
}

// The preload on the show's four helper threads, on two or one, and on the main thread before
// createDevice: what each costs the start-up before the music and the first frame.
void printPreloadVariants(const ShowFigures& show, const std::map<std::string, ShowFigures>& variants,
                          const BaselineFigures& base) {
    std::printf("\nThe preload by helper threads while the device opens, and on the main thread before\n"
                "createDevice (0), each run against the baseline of its round:\n\n");
    std::printf("| helper threads | device creation | stage building | before the music | start | start / baseline start |"
                " peak memory |\n|---|---|---|---|---|---|---|\n");
    const auto line = [&](const std::string& name, const ShowFigures& f) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", name.c_str(), format(rangeOf(f.device), "ms", 1).c_str(),
                    format(rangeOf(f.stage), "ms", 1).c_str(), format(rangeOf(f.beforeMusic), "ms", 1).c_str(),
                    format(rangeOf(f.start), "ms", 0).c_str(), format(rangeOf(ratios(f.start, base.start)), "x", 2).c_str(),
                    format(rangeOf(f.rssMb), "MiB", 1).c_str());
    };
    line("4 (the show)", show);
    for (const char* variant : preloadVariants)
        if (variants.count(variant)) {
            const std::string threads = std::string(variant).substr(std::string("threads-").size());
            line(threads == "0" ? "0, on the main thread before createDevice" : threads, variants.at(variant));
        }
}

void printSteps(const ShowFigures& show) {
    std::printf("\nWhere stage building went (from the end of device creation to the start of the music; each\n"
                "line runs from the event named to the next one, so an open's time is loading that file):\n\n");
    std::printf("| step | time | resident set at its end |\n|---|---|---|\n");
    for (const std::string& label : show.stepOrder)
        std::printf("| %s | %s | %s |\n", label.c_str(), format(rangeOf(show.steps.at(label)), "ms", 1).c_str(),
                    format(rangeOf(show.stepResidentMb.at(label)), "MiB", 1).c_str());
}

// The lines "NAME PROCESSOR_MS WALL_MS" of bench_gl_costs, where NAME may hold a space. The engine's
// own log lines in between end in words, not two numbers, and are skipped.
struct GlCosts {
    std::map<std::string, std::vector<double>> processorMs, wallMs;
    // The names as first met, because the maps would list them by the alphabet. addGlRun adds to
    // both maps together, so a name found here is in each of them.
    std::vector<std::string> order;
};

bool readNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be used up: "3.5" passes, "3.5ms" and an empty text do not. This is how
    // addGlRun tells measurements from log lines and readFigures tells numbers from names. value
    // is overwritten even when the answer is false.
    return !text.empty() && end == text.c_str() + text.size();
}

void addGlRun(const fs::path& file, GlCosts& costs) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t wallAt = line.rfind(' ');
        // The line is split from its end because only the name may hold spaces. In "load png 3.5
        // 2.1" the last space comes before 2.1 and the one before it precedes 3.5, which leaves
        // "load png" as the name.
        const size_t cpuAt = wallAt == std::string::npos ? std::string::npos : line.rfind(' ', wallAt - 1);
        if (cpuAt == std::string::npos) continue;
        double processorMs = 0, wallMs = 0;
        if (!readNumber(line.substr(cpuAt + 1, wallAt - cpuAt - 1), processorMs) ||
            !readNumber(line.substr(wallAt + 1), wallMs))
            continue;
        const std::string name = line.substr(0, cpuAt);
        if (!costs.processorMs.count(name)) costs.order.push_back(name);
        costs.processorMs[name].push_back(processorMs);
        costs.wallMs[name].push_back(wallMs);
    }
}

Range glWall(const GlCosts& costs, const std::string& name) {
    // Asks with count first because at() throws for an unknown name. The empty list becomes a NAN
    // range, so the rows that divide by it print nan.
    return rangeOf(costs.wallMs.count(name) ? costs.wallMs.at(name) : std::vector<double>{});
}

void printGlCosts(const GlCosts& costs) {
    std::printf("\nCosts inside the OpenGL driver (bench_gl_costs, a fresh process per round, right after device\n"
                "creation; processor time counts every thread):\n\n");
    std::printf("| measurement | processor time | wall time |\n|---|---|---|\n");
    for (const std::string& name : costs.order)
        std::printf("| %s | %s | %s |\n", name.c_str(), format(rangeOf(costs.processorMs.at(name)), "ms", 1).c_str(),
                    format(rangeOf(costs.wallMs.at(name)), "ms", 1).c_str());
}

// The show at the larger window beside the 1024x768 one: frame times, processor time and peak memory.
void printLargeWindow(const ShowFigures& standard, const ShowFigures& large, int runs) {
    std::printf("\nThe show at %s beside %s (the same rounds; median of %d runs, lowest to highest in brackets):\n\n",
                largeWindow, standardWindow, runs);
    std::printf("| figure | %s | %s | ratio |\n|---|---|---|---|\n", standardWindow, largeWindow);
    const auto line = [](const char* what, const std::vector<double>& a, const std::vector<double>& b, const char* unit,
                         int decimals) {
        // The ratio is the larger window over the standard one. A value above 1 means more time or
        // memory there, but for the frames per second it means a higher rate.
        std::printf("| %s | %s | %s | %s |\n", what, format(rangeOf(a), unit, decimals).c_str(),
                    format(rangeOf(b), unit, decimals).c_str(), format(rangeOf(ratios(b, a)), "x", 2).c_str());
    };
    line("frame time after the first second: median", standard.median, large.median, "ms", 1);
    line("frame time: 95th percentile", standard.p95, large.p95, "ms", 1);
    line("frame time: 99th percentile", standard.p99, large.p99, "ms", 1);
    line("frame time: maximum", standard.max, large.max, "ms", 1);
    line("frame processor time (all threads): median", standard.cpuMedian, large.cpuMedian, "ms", 1);
    line("frames per second", standard.fps, large.fps, "fps", 2);
    line("stage building: device created to music start", standard.stage, large.stage, "ms", 1);
    line("peak memory (maximum resident set)", standard.rssMb, large.rssMb, "MiB", 1);
}

// The numbers after the word "figures" in a file of viewer-check's output, by the word before each
// (a word followed by two numbers keeps both: NAME and NAME_high).
std::map<std::string, double> readFigures(const fs::path& file) {
    std::ifstream in(file);
    std::map<std::string, double> figures;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string word, name;
        if (!(words >> word) || word != "figures") continue;
        while (words >> word) {
            double value = 0;
            if (!readNumber(word, value))
                name = word;
            else
                figures[figures.count(name) ? name + "_high" : name] = value;
        }
    }
    return figures;
}

std::string offsets(double low, double high) {
    char text[64];
    // The sign is always printed, since it tells early from late: -12.4 and 8.2 give "-12 to +8
    // ms".
    std::snprintf(text, sizeof text, "%+.0f to %+.0f ms", low, high);
    return text;
}

// Each goal of the picture against the music and of the live show against the capture, with what this
// run measured.
void printSyncGoals(const fs::path& folder) {
    std::printf("\n| goal | measured | limit | |\n|---|---|---|---|\n");
    // Filled by the "disk" run, which must stay first in soundRuns, because the runs after it are
    // compared with its median frame. If it has no figures, those comparisons are left out.
    std::map<std::string, double> mixerFrame;
    for (const auto& [name, where] : soundRuns) {
        const auto f = readFigures(folder / ("beats-" + std::string(name) + ".txt"));
        // median_frame stands for the whole set: when it is there, the other figures are read with
        // at(), which throws if one is missing.
        if (!f.count("median_frame")) {
            std::printf("| every event within one bare-scene frame of its beat and -60 to +40 ms, %s | no figures | | |\n",
                        where);
            continue;
        }
        const double frame = f.at("median_frame"), bare = f.at("bare_frame");
        // The narrower of the two limits holds on each side. A bare frame of 16.7 ms gives about
        // -17 to +17 ms, one of 50 ms gives -50 to +40. These are printed for the reader, while
        // the verdict rests on the file's count of events outside.
        const double early = std::max(syncEarliestMs, -bare), late = std::min(syncLatestMs, bare);
        std::printf("| every event within one bare-scene frame of its beat and -60 to +40 ms, %s | cuts %s, cues, "
                    "titles and end %s; %.0f outside | %+.0f to %+.0f ms (bare-scene frame %.1f ms) | %s |\n",
                    where, offsets(f.at("cuts"), f.at("cuts_high")).c_str(), offsets(f.at("cues"), f.at("cues_high")).c_str(),
                    f.at("outside"), early, late, bare, f.at("outside") == 0 ? "met" : "MISSED");
        // The smallest drift the measurement still allows. A slope of 0.50 ms with a spread of
        // 0.20 could be as low as 0.30, which meets a limit of 0.40. It is negative when the
        // interval reaches past zero, and then the goal is met under any limit from zero up.
        const double nearest = std::fabs(f.at("drift")) - f.at("drift_spread");
        std::printf("| drift per cut, %s | %+.2f ms, the true slope within %.2f ms of it | %.2f ms | %s |\n", where,
                    f.at("drift"), f.at("drift_spread"), f.at("drift_limit"),
                    nearest <= f.at("drift_limit") ? "met" : "MISSED");
        if (std::string(name) == "disk") mixerFrame = f;
        else if (mixerFrame.count("median_frame")) {
            // The limit works in both directions: 21 ms against 20 is 1.05 and met, while a frame
            // that is much shorter than at the mixer misses just as a longer one does.
            const double ratio = frame / mixerFrame.at("median_frame");
            std::printf("| median frame %s / at the mixer | %.1f / %.1f ms = %.2fx | %.2f to %.2fx | %s |\n", where,
                        frame, mixerFrame.at("median_frame"), ratio, 1 - heardFrameSpread, 1 + heardFrameSpread,
                        std::fabs(ratio - 1) <= heardFrameSpread ? "met" : "MISSED");
        }
    }
    const auto live = readFigures(folder / "live-frames.txt");
    if (!live.count("frame")) {
        std::printf("| the live show against the capture | no figures | | |\n");
        return;
    }
    // A still can only match to the nearest step, so half a step is allowed on top of the frame.
    // With a frame of 17 ms and a step of 10 the limit is 22, and matches from -20 to +12 ms are
    // met because the larger distance from zero is 20. The presentation below is not matched to
    // stills and gets no such allowance.
    const double frame = live.at("frame"), rounding = live.at("step") / 2;
    std::printf("| the capture's best-matching still, from the moment the live frame was drawn for | %s | one median "
                "frame, %.0f ms (and %.0f ms of the stills' step) | %s |\n",
                offsets(live.at("match"), live.at("match_high")).c_str(), frame, rounding,
                std::max(-live.at("match"), live.at("match_high")) <= frame + rounding ? "met" : "MISSED");
    std::printf("| the live frame's presentation, from the moment it was drawn for | %s | one median frame, %.0f ms | "
                "%s |\n", offsets(live.at("presented"), live.at("presented_high")).c_str(), frame,
                std::max(-live.at("presented"), live.at("presented_high")) <= frame ? "met" : "MISSED");
}

int report(const fs::path& folder) {
    ShowFigures show;
    BaselineFigures base;
    GlCosts gl;
    // The show's logs are kept whole because the table of longest frames near the end needs the
    // single swaps, which the figures no longer hold.
    std::vector<RunLog> showLogs;
    std::map<std::string, ShowFigures> variants;
    std::map<int, MixFigures> mixes;
    ShowFigures large;  // the show at the larger window
    int largeRuns = 0;
    int runs = 0;
    // The first missing number ends the count, so the show's logs must be numbered from 1 without
    // a gap. The other logs of a round are looked for only when its show log exists.
    for (int i = 1; fs::exists(folder / ("show-" + std::to_string(i) + ".log")); ++i, ++runs) {
        showLogs.push_back(readLog(folder / ("show-" + std::to_string(i) + ".log")));
        addShowRun(showLogs.back(), show);
        addBaselineRun(readLog(folder / ("baseline-" + std::to_string(i) + ".log")), base);
        addGlRun(folder / ("gl-" + std::to_string(i) + ".log"), gl);
        for (const char* variant : preloadVariants) {
            const fs::path file = folder / ("show-" + std::string(variant) + "-" + std::to_string(i) + ".log");
            // The map gets a key only for a variant with at least one log, and
            // printPreloadVariants leaves out the others.
            if (fs::exists(file)) addStartUp(readLog(file), variants[variant]);
        }
        const fs::path largeLog = folder / ("show-" + std::string(largeWindow) + "-" + std::to_string(i) + ".log");
        if (fs::exists(largeLog)) addShowRun(readLog(largeLog), large), ++largeRuns;
        for (int frames : mixBuffers) {
            const fs::path file = folder / ("mix-" + std::to_string(frames) + "-" + std::to_string(i) + ".log");
            if (fs::exists(file)) addMixRun(readLog(file), mixes[frames]);
        }
    }
    if (runs == 0) {
        std::fprintf(stderr, "bench_report: no show-1.log in %s\n", folder.c_str());
        return 1;
    }
    const auto bench = readBenchmarkCsv(folder / "engine.csv");
    // Gives a NAN range for a benchmark that is not in the CSV, so a missing measurement shows as
    // nan in its row instead of ending the report.
    const auto benchRange = [&](const char* name) {
        return rangeOf(bench.count(name) ? bench.at(name) : std::vector<double>{});
    };
    // Read from the fresh process of each round, so it stands beside the show's own single load,
    // while read_and_decode is repeated in one process and stands beside the repeated null-device
    // build.
    const Range coldDecode = glWall(gl, "decode_all_images");
    const Range warmDecode = benchRange("read_and_decode");
    const Range nullBuild = benchRange("build_stage_null");
    const Range stage = rangeOf(show.stage);
    const Range medianFrame = rangeOf(show.median);
    const FrameCode code = worstFrameCode(bench);
    const Range startRatio = rangeOf(ratios(show.start, base.start));
    const Range rssRatio = rangeOf(ratios(show.rssMb, base.rssMb));

    const Range baseDevice = rangeOf(base.device);
    const Range startUpOverBaseDevice = rangeOf(ratios(show.beforeMusic, base.device));
    // The difference is taken round by round before the median: 95 ms before the music against a
    // device creation of 70 ms in the same round gives 25. Taking the medians first could set one
    // round's show against another round's baseline.
    std::vector<double> startUpMinusBaseDevice;
    for (size_t i = 0; i < std::min(show.beforeMusic.size(), base.device.size()); ++i)
        startUpMinusBaseDevice.push_back(show.beforeMusic[i] - base.device[i]);

    std::printf("Each figure: median of %d runs (lowest to highest in brackets).\n\n", runs);
    std::printf("| figure | show | baseline | ratio |\n|---|---|---|---|\n");
    row("engine timer starts (createDevice called), from process start", format(rangeOf(show.timerStart), "ms", 1));
    row("createDevice returns, from process start", format(rangeOf(show.deviceEnd), "ms", 1));
    row("music starts (the show clock's zero), from process start", format(rangeOf(show.musicStart), "ms", 1));
    row("device creation (the engine's timer runs from its start)", format(rangeOf(show.device), "ms", 1),
        format(baseDevice, "ms", 1), format(rangeOf(ratios(show.device, base.device)), "x", 2));
    row("start-up before the music: createDevice called to music start", format(rangeOf(show.beforeMusic), "ms", 1),
        "device creation: " + format(baseDevice, "ms", 1), format(startUpOverBaseDevice, "x", 2));
    // The ratio divides each stage figure by the median decoding time, so its spread shows how the
    // stage building varied and not how the decoding did.
    row("stage building: device created to music start", format(stage, "ms", 1),
        "reading+decoding the images, fresh process: " + format(coldDecode, "ms", 1),
        format(scaled(stage, 1 / coldDecode.median), "x", 2));
    row("stage building on the null device, repeated in one process", format(nullBuild, "ms", 1),
        "reading+decoding images and models, repeated: " + format(warmDecode, "ms", 1),
        format(scaled(nullBuild, 1 / warmDecode.median), "x", 2));
    row("start: process start to first presented frame", format(rangeOf(show.start), "ms", 0),
        format(rangeOf(base.start), "ms", 0), format(startRatio, "x", 2));
    row("frame time after the first second: median", format(medianFrame, "ms", 1));
    row("frame time: 95th percentile", format(rangeOf(show.p95), "ms", 1));
    row("frame time: 99th percentile", format(rangeOf(show.p99), "ms", 1), "",
        format(rangeOf(show.p99OverMedian), "x median", 2));
    row("frame time: maximum", format(rangeOf(show.max), "ms", 1), "", format(rangeOf(show.maxOverMedian), "x median", 2));
    for (size_t i = 0; i < std::size(eventTimesMs); ++i)
        row("longest frame within 200 ms of " + std::to_string(int(eventTimesMs[i] / 1000)) + " s",
            format(rangeOf(show.nearEvent[i]), "ms", 1), "",
            format(rangeOf(ratios(show.nearEvent[i], show.median)), "x median", 2));
    row("frame processor time (all threads): median", format(rangeOf(show.cpuMedian), "ms", 1));
    row("frame processor time: 99th percentile", format(rangeOf(show.cpuP99), "ms", 1), "",
        format(rangeOf(show.cpuP99OverMedian), "x median", 2));
    row("frame processor time: maximum", format(rangeOf(show.cpuMax), "ms", 1), "",
        format(rangeOf(show.cpuMaxOverMedian), "x median", 2));
    row("frames per second (baseline: empty frames)", format(rangeOf(show.fps), "fps", 2),
        format(rangeOf(base.fps), "fps", 1), format(rangeOf(ratios(show.fps, base.fps)), "x", 4));
    // The factor 100 / median turns ms per call into a percentage of the median frame: 0.04 ms
    // against 16 ms is 0.25 %.
    row("per-frame code, worst moment (" + code.worstMoment + ")", format(scaled(code.worst, 1e3), "us", 2), "",
        format(scaled(code.worst, 100 / medianFrame.median), "% of median frame", 4));
    row("peak memory (maximum resident set)", format(rangeOf(show.rssMb), "MiB", 1), format(rangeOf(base.rssMb), "MiB", 1),
        format(rssRatio, "x", 2));

    std::printf("\n| target | measured | limit | |\n|---|---|---|---|\n");
    verdict("stage building", stage.median, stageTargetMs, " ms", 1);
    verdict("start-up before the music minus the baseline's device creation (same round)",
            rangeOf(startUpMinusBaseDevice).median, startUpOverDeviceTargetMs, " ms", 1);
    verdict("stage building / reading+decoding (fresh process)", stage.median / coldDecode.median,
            stageOverDecodeTarget, "x", 2);
    verdict("start / baseline start", startRatio.median, startRatioTarget, "x", 2);
    verdict("maximum frame / median frame", rangeOf(show.maxOverMedian).median, maxOverMedianTarget, "x", 2);
    for (size_t i = 0; i < std::size(eventTimesMs); ++i)
        verdict("longest frame within 200 ms of " + std::to_string(int(eventTimesMs[i] / 1000)) + " s / median frame",
                rangeOf(ratios(show.nearEvent[i], show.median)).median, nearEventOverMedianTarget, "x", 2);
    verdict("99th percentile / median frame", rangeOf(show.p99OverMedian).median, p99OverMedianTarget, "x", 2);
    // Both sides are multiplied by 100 to be printed as percentages, so the share of 0.01 appears
    // as a limit of 1 %.
    verdict("per-frame code / median frame", 100 * code.worst.median / medianFrame.median,
            100 * frameCodeShareTarget, " %", 4);
    verdict("peak memory / baseline", rssRatio.median, rssRatioTarget, "x", 2);

    std::printf("\nThe longest frame of each run (show clock at its end) and what it went to:\n\n");
    std::printf("| run | ends at | wall | processor | user | system | page faults | preemptions |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (int i = 0; i < runs; ++i) printLongestFrame(showLogs[size_t(i)], i + 1);

    if (largeRuns > 0) printLargeWindow(show, large, largeRuns);
    printSyncGoals(folder);
    printCapture(folder, rangeOf(show.fps).median);
    printPreloadVariants(show, variants, base);
    printMixBuffers(mixes);
    printSteps(show);
    printGlCosts(gl);
    printFrameCodeMoments(bench, medianFrame.median);
    // A missed target shows only in the printed tables. The exit status is 0 whenever there was a
    // run to report on, so a script cannot tell from it whether the targets were met.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESULTS_FOLDER\n", argv[0]);
        return 2;
    }
    return report(argv[1]);
}
