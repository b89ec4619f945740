// The stage builders: each makes its part of the scene once, before the first frame, and sets its handles.
#pragma once

void buildHeroAndLights();
void buildGroundAndStreet();
void buildCameraRig();
void buildBackdropPanels();
void buildSmokePlume();
void buildTree();
