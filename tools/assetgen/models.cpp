// Writes the two DirectX .X models of the show: the walking hero and the tree on its grass.
#include "tools/assetgen/assetgen.h"

void writeHero(const std::string& path);
void writeTree(const std::string& path);

void writeModels(const std::string& runDir) {
    writeHero(runDir + "/Models/Brindo.X");
    writeTree(runDir + "/Models/Tree1GrassScene.X");
}
