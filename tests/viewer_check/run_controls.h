// Faulty shows made from a watched run's own record: its watch log altered as a show with that fault
// would have left it, for the whole judge to judge again. Each must fail.
#pragma once

#include <string>
#include <vector>

#include "tests/viewer_check/beat_judge.h"
#include "tests/viewer_check/run_watch.h"

struct FaultyRun {
    std::string name;
    RunLog log;
};

// Every other frame dropped (the show at half its frame rate); a 300 ms stall at each cue's and title's
// frame; the window left on the screen 300 ms after the last frame; the show clock two frames behind the
// music; the cuts drifting half a frame a cut. The verdict on the run gives the frames that showed each
// event and the run's median frame; zero is the music's first sample on the watch's clock. Where the
// limits let the window go later than R37's 40 ms after the last frame (Wine), it is left on the screen
// 300 ms past that going.
std::vector<FaultyRun> faultyRuns(const RunLog& log, const Verdict& verdict, const Moment& zero,
                                  const JudgeLimits& limits);
