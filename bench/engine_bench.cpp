// Google Benchmark measurements on the engine's null device, run from the run folder: our own per-frame
// code (the timeline and the cues) at moments just before and just after every cue, and building the
// stage against only reading and decoding the files it loads.
// Usage: bench_engine [RUN_FOLDER] [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/device.h"
#include "app/show.h"
#include "loading/run_files.h"
#include "stage/stage.h"
#include "timeline/timeline.h"

using namespace irr;

namespace {

const u32 timerStart = 1;      // ms; the engine loses the first animation step from time 0
const u32 frameStep = 20;      // ms of show clock between the simulated frames that lead to a moment
const u32 aroundCue = 100;     // ms before and after each cue
const u32 cueTimes[] = {smokeCueTime, treeCueTime, titleDueTime, partyDueTime, creditsDueTime};

// One show for all the per-frame benchmarks, which visit their moments in increasing order, so the
// device timer only ever moves forward and each cue has fired exactly as in a real run.
struct RunningShow {
    u32 showClock = 0;  // ms
};

RunningShow& runningShow() {
    static RunningShow show;
    static bool built = false;
    if (!built) {
        useDevice(openStoppedNullDevice(timerStart));
        prepareShow();
        built = true;
    }
    return show;
}

// Plays frames (animation, then the timeline) up to the moment, as the frame loop would.
void advanceTo(RunningShow& show, u32 moment) {
    while (show.showClock < moment) {
        show.showClock = std::min(show.showClock + frameStep, moment);
        animateAt(timeline.startTime + show.showClock);
        updateTimeline();
    }
}

void timelineFrame(benchmark::State& state, u32 moment) {
    RunningShow& show = runningShow();
    advanceTo(show, moment);
    for (auto _ : state) updateTimeline();
}

void readAndDecode(benchmark::State& state) {
    useDevice(openStoppedNullDevice(timerStart));
    for (auto _ : state) {
        for (const char* file : textureFiles) stage.driver->createImageFromFile(file)->drop();
        for (const char* file : modelFiles) stage.smgr->getMeshCache()->removeMesh(stage.smgr->getMesh(file));
    }
    stage.device->drop();
}

void buildStageOnNullDevice(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        useDevice(openStoppedNullDevice(timerStart));
        state.ResumeTiming();
        buildStage(timerStart);
        state.PauseTiming();
        stage.device->drop();
        state.ResumeTiming();
    }
}

void registerBenchmarks() {
    for (u32 cue : cueTimes) {
        for (u32 moment : {cue - aroundCue, cue + aroundCue}) {
            const std::string name = "timeline_frame/at_ms:" + std::to_string(moment);
            benchmark::RegisterBenchmark(name.c_str(), timelineFrame, moment)->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RegisterBenchmark("read_and_decode", readAndDecode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("build_stage_null", buildStageOnNullDevice)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = QUILLMOOR_RUN_DIR;
    if (argc > 1 && argv[1][0] != '-') {
        folder = argv[1];
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    std::filesystem::current_path(folder);
    benchmark::Initialize(&argc, argv);
    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
