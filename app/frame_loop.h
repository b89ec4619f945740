// The live show's frame loop: starts the music and draws each frame for the moment it will be presented,
// until the show ends itself, Escape is pressed, the window is closed or an end signal comes.
#pragma once

#include <string>

// Opens the sound output and loads the music, before the show clock's zero so that neither counts on
// it. Returns why the show must run silently, or "" when the music is ready. Says nothing itself: it runs
// while the window opens, and only a show whose window opened says it.
std::string prepareMusic();

// Says in one line why the show runs silently, when it does (why, from prepareMusic); true when the
// music is ready.
bool musicReadyOrSaid(const std::string& why);

// Runs the show on a prepared stage (prepareShow). musicReady: the sound layer has the music loaded;
// otherwise, or when it cannot start, the show runs silently on a clock of its own.
void playShow(bool musicReady);
