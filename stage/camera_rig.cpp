// The two cameras that sway on mirrored spline paths either side of the hero and keep it in view.
#include "stage/stage.h"

using namespace irr;

namespace {
const core::vector3df heroTargetOffset(0, 5, 0);  // the middle of the hero's figure, world units
const core::vector3df restingPosition(0, 10, 10); // held only until the first frame animates the cameras
const f32 splineSpeed = 1.0f;                     // control points per second
const f32 splineTightness = 0.5f;                 // Catmull-Rom

// cameraA's path on the +z side; cameraB's is the same with z negated.
const core::vector3df pathAPoints[] = {
    {0, 1, 10}, {0, 2, 10}, {2, 1, 10}, {3, 1, 10}, {4, 1, 10}, {-1, 1, 10}, {-4, 1, 10},
};

core::vector3df heroTarget() {
    const core::vector3df heroPosition = stage.heroNode ? stage.heroNode->getPosition() : core::vector3df(0, 0, 0);
    return heroPosition + heroTargetOffset;
}

scene::ICameraSceneNode* addAimedCamera() {
    scene::ICameraSceneNode* camera = stage.smgr->addCameraSceneNode();
    camera->setPosition(restingPosition);
    camera->setTarget(heroTarget());  // before binding, so the rotation follows this target
    camera->bindTargetAndRotation(true);
    return camera;
}

void followPath(scene::ICameraSceneNode* camera, scene::ISceneNodeAnimator* spline) {
    camera->addAnimator(spline);
    spline->drop();  // the camera holds its own reference
}
}  // namespace

void buildCameraRig(u32 pathsStartMs) {
    stage.cameraA = addAimedCamera();
    stage.cameraB = addAimedCamera();
    stage.smgr->setActiveCamera(stage.cameraA);

    // Emptied first so that a stage built again (as the tests do) does not append to the old paths.
    stage.pathA.clear();
    stage.pathB.clear();
    for (const core::vector3df& point : pathAPoints) stage.pathA.push_back(point);
    for (const core::vector3df& point : pathAPoints) stage.pathB.push_back(core::vector3df(point.X, point.Y, -point.Z));

    scene::ISceneNodeAnimator* splineA =
        stage.smgr->createFollowSplineAnimator(s32(pathsStartMs), stage.pathA, splineSpeed, splineTightness);
    scene::ISceneNodeAnimator* splineB =
        stage.smgr->createFollowSplineAnimator(s32(pathsStartMs), stage.pathB, splineSpeed, splineTightness);
    followPath(stage.cameraB, splineB);
    followPath(stage.cameraA, splineA);
}
