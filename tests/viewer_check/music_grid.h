// The moments a viewer expects, on the music's grid (seconds of music from its first sample): the beat
// every 2 s on which the cameras take turns, the cues, the titles and the end. Written here from the music
// and the show's promise, apart from the timeline that is judged against them.
#pragma once

const double beatSeconds = 2.0;   // the music's beat: a camera cut on each
const double smokeCueSeconds = 12.0;
const double treeCueSeconds = 19.0;
const double titleSeconds[3] = {30.0, 35.0, 40.0};  // the name, the party, the credits
const double endSeconds = 50.0;  // the show closes itself; the end's own beat makes no cut
