// The asset generator's three parts; each writes its files below the run folder it is given.
#pragma once

#include <string>

// "Models/Brindo.X" and "Models/Tree1GrassScene.X".
void writeModels(const std::string& runDir);
// The eight images below "Textures/".
void writeTextures(const std::string& runDir);
// "bgmusic.mp3".
void writeMusic(const std::string& runDir);
