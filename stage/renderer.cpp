// Which OpenGL implementation draws the show, read from the renderer string of the current context.
#include "stage/renderer.h"

#include <GL/gl.h>

#include <cstring>

#include "stage/stage.h"

bool drawnBySoftwareRasteriser() {
    if (stage.driver->getDriverType() != irr::video::EDT_OPENGL) return false;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
}

void chooseMipmapMakerForRenderer() {
    if (drawnBySoftwareRasteriser()) stage.driver->disableFeature(irr::video::EVDF_MIP_MAP_AUTO_UPDATE);
}

void waitForRenderer() {
    if (stage.driver->getDriverType() == irr::video::EDT_OPENGL) glFinish();
}
