// The files the show reads from its working directory, by the relative paths it opens them with.
#pragma once

const char* const settingsFile = "resolution.txt";

const char* const heroModelFile = "Models/Brindo.X";
const char* const treeModelFile = "Models/Tree1GrassScene.X";

const char* const titleTextureFile = "Textures/name.png";
const char* const partyTextureFile = "Textures/partycoded.png";
const char* const creditsTextureFile = "Textures/credits.png";
const char* const grassTextureFile = "Textures/Grass1.jpg";
const char* const streetTextureFile = "Textures/street_tex.jpg";
const char* const gaiaTextureFile = "Textures/02_gaia.png";
const char* const drumTextureFile = "Textures/05_witchdrum.png";
const char* const smokeTextureFile = "Textures/smoke2.jpg";

const char* const musicFile = "bgmusic.mp3";

const char* const modelFiles[] = {heroModelFile, treeModelFile};
const char* const textureFiles[] = {
    titleTextureFile, partyTextureFile, creditsTextureFile, grassTextureFile,
    streetTextureFile, gaiaTextureFile, drumTextureFile, smokeTextureFile,
};
// The JPEGs, which are checked before the engine's loader sees them.
const char* const jpegFiles[] = {grassTextureFile, streetTextureFile, smokeTextureFile};

// Every model, texture and the music: what the generator writes into the run folder.
const char* const mediaFiles[] = {
    heroModelFile,      treeModelFile,     titleTextureFile,  partyTextureFile,
    creditsTextureFile, grassTextureFile,  streetTextureFile, gaiaTextureFile,
    drumTextureFile,    smokeTextureFile,  musicFile,
};
