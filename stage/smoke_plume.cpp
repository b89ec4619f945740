// The smoke plume beside the hero: built idle, with both emission rates at 0, until the smoke cue
// starts it.
#include <algorithm>
#include <cmath>

#include "loading/load.h"
#include "loading/run_files.h"
#include "stage/stage.h"

using namespace irr;

namespace {
const core::vector3df plumePosition(1, 0, 0);                      // world units, beside the hero
const core::aabbox3df birthBox(-0.1f, 0, -0.1f, 0.1f, 5.0f, 0.1f); // world units, from the plume's foot up
const core::vector3df riseDirection(0, 0.02f, 0);                  // units per ms, straight up
const video::SColor startColour(0, 255, 255, 255);                 // white; the texture gives the shape
const u32 lifeTimeMin = 160;                                       // ms
const u32 lifeTimeMax = 500;                                       // ms
const core::dimension2df startSizeMin(5.0f, 5.0f);                 // world units
const core::dimension2df startSizeMax(6.0f, 6.0f);
const video::SColor fadeTarget(0, 0, 0, 0);
const u32 fadeTime = 1000;  // ms

// The plume's emitter. Particle k after a start is born at a moment fixed by k alone, in the birth box,
// with its rate, place, life, colour and size drawn from numbers fixed by k: whatever frames draw it, the
// plume at a moment of the clock holds the same particles in the same places. (The engine's box
// emitter bears all the particles of a frame at the frame's moment, a plume that depends on the frame
// rate.) The particle system moves every particle, the newborn too, by the time since its last frame
// after emitting, so each newborn is placed that far behind where its age puts it.
class SteadyEmitter : public scene::IParticleBoxEmitter {
public:
    SteadyEmitter(const core::aabbox3df& box, const core::vector3df& direction, u32 minLife, u32 maxLife,
                  const video::SColor& colour, const core::dimension2df& minSize, const core::dimension2df& maxSize)
        : box(box), direction(direction), minLife(minLife), maxLife(maxLife), minColour(colour), maxColour(colour),
          minSize(minSize), maxSize(maxSize) {}

    // The first particle is born one gap after device time fromMs.
    void startFrom(u32 fromMs) {
        nextBirthMs = fromMs + gapMs(0);
        born = 0;
    }

    s32 emitt(u32 now, u32 sinceLastCall, scene::SParticle*& outArray) override {
        newborn.set_used(0);
        if (maxRate == 0) return 0;
        while (nextBirthMs <= now) {
            const f64 birth = nextBirthMs;
            const u64 k = born++;
            nextBirthMs += gapMs(born);
            scene::SParticle p;
            const core::vector3df place(unit(k, 1), unit(k, 2), unit(k, 3));
            p.pos = box.MinEdge + box.getExtent() * place + direction * f32(f64(now) - birth - sinceLastCall);
            p.vector = p.startVector = direction;
            p.startTime = u32(std::ceil(birth));
            p.endTime = u32(birth + minLife + unit(k, 4) * (maxLife - minLife));
            p.color = p.startColor = minColour.getInterpolated(maxColour, unit(k, 5));
            p.size = p.startSize = minSize.getInterpolated(maxSize, unit(k, 6));
            newborn.push_back(p);
        }
        outArray = newborn.pointer();
        return s32(newborn.size());
    }

    void setDirection(const core::vector3df& d) override { direction = d; }
    void setMinParticlesPerSecond(u32 rate) override { minRate = rate; }
    void setMaxParticlesPerSecond(u32 rate) override { maxRate = rate; }
    void setMinStartColor(const video::SColor& c) override { minColour = c; }
    void setMaxStartColor(const video::SColor& c) override { maxColour = c; }
    void setMaxStartSize(const core::dimension2df& s) override { maxSize = s; }
    void setMinStartSize(const core::dimension2df& s) override { minSize = s; }
    void setMinLifeTime(u32 ms) override { minLife = ms; }
    void setMaxLifeTime(u32 ms) override { maxLife = ms; }
    void setMaxAngleDegrees(s32) override {}  // the plume rises straight
    void setBox(const core::aabbox3df& b) override { box = b; }
    const core::vector3df& getDirection() const override { return direction; }
    u32 getMinParticlesPerSecond() const override { return minRate; }
    u32 getMaxParticlesPerSecond() const override { return maxRate; }
    const video::SColor& getMinStartColor() const override { return minColour; }
    const video::SColor& getMaxStartColor() const override { return maxColour; }
    const core::dimension2df& getMaxStartSize() const override { return maxSize; }
    const core::dimension2df& getMinStartSize() const override { return minSize; }
    u32 getMinLifeTime() const override { return minLife; }
    u32 getMaxLifeTime() const override { return maxLife; }
    s32 getMaxAngleDegrees() const override { return 0; }
    const core::aabbox3df& getBox() const override { return box; }

private:
    // A number in [0, 1) fixed by the particle and what it is drawn for (splitmix64).
    static f32 unit(u64 particle, u64 what) {
        u64 z = particle * 8 + what + 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return f32(f64((z ^ (z >> 31)) >> 40) / f64(1ull << 24));
    }
    // Before particle k: the gap of a rate drawn between the two rates, at least one particle a second.
    f64 gapMs(u64 k) const { return 1000.0 / std::max(1.0, minRate + f64(unit(k, 0)) * (maxRate - minRate)); }

    core::aabbox3df box;
    core::vector3df direction;
    u32 minRate = 0, maxRate = 0;  // particles per second
    u32 minLife, maxLife;          // ms
    video::SColor minColour, maxColour;
    core::dimension2df minSize, maxSize;
    f64 nextBirthMs = 0;  // device time of the next particle's birth
    u64 born = 0;         // particles born since the start
    core::array<scene::SParticle> newborn;
};
}  // namespace

void buildSmokePlume() {
    stage.smokeSystem = stage.smgr->addParticleSystemSceneNode(false);
    stage.smokeEmitter = new SteadyEmitter(birthBox, riseDirection, lifeTimeMin, lifeTimeMax, startColour, startSizeMin,
                                           startSizeMax);
    stage.smokeSystem->setEmitter(stage.smokeEmitter);
    stage.smokeEmitter->drop();  // the system keeps it alive, so the handle stays usable

    scene::IParticleAffector* fadeOut = stage.smokeSystem->createFadeOutParticleAffector(fadeTarget, fadeTime);
    stage.smokeSystem->addAffector(fadeOut);
    fadeOut->drop();

    stage.smokeSystem->setPosition(plumePosition);
    stage.smokeSystem->setMaterialFlag(video::EMF_LIGHTING, false);
    stage.smokeSystem->setMaterialFlag(video::EMF_ZWRITE_ENABLE, false);
    stage.smokeSystem->setMaterialTexture(0, loadTexture(stage.device, smokeTextureFile));
    stage.smokeSystem->setMaterialType(video::EMT_TRANSPARENT_ADD_COLOR);  // black adds nothing
}

void startSmoke(u32 fromMs, u32 minRate, u32 maxRate) {
    stage.smokeEmitter->setMinParticlesPerSecond(minRate);
    stage.smokeEmitter->setMaxParticlesPerSecond(maxRate);
    static_cast<SteadyEmitter*>(stage.smokeEmitter)->startFrom(fromMs);
}
