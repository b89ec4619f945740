// The live show's frame loop: starts the music and draws each frame for the moment it will be presented,
// until the show ends itself, Escape is pressed, the window is closed or an end signal comes.
#pragma once

// Opens the sound output and loads the music, before the show clock's zero so that neither counts on
// it: on a helper thread, which works while the device opens, or at once on the calling thread.
void startPreparingMusic(bool onHelperThread);

// Waits for that preparation to end. Safe to call at any time, and more than once.
void finishPreparingMusic();

// Waits for it too; false, having said why in one line, when the show must run silently.
bool musicPrepared();

// Runs the show on a prepared stage (prepareShow). musicReady: the sound layer has the music loaded;
// otherwise, or when it cannot start, the show runs silently on a clock of its own.
void playShow(bool musicReady);
