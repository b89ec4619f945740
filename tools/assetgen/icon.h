// The application icon, written below the run folder as icons/hicolor/<size>/apps/quillmoor.png.
#pragma once

#include <string>

void writeIcons(const std::string& runDir);
