// Writes the two DirectX .X models of the show: the walking hero and the tree on its grass.
#include "tools/assetgen/assetgen.h"

namespace model {
void writeHero(const std::string& path);
void writeTree(const std::string& path);
}  // namespace model

void writeModels(const std::string& runDir) {
    model::writeHero(runDir + "/Models/Brindo.X");
    model::writeTree(runDir + "/Models/Tree1GrassScene.X");
}
