// The show's assets and the state before frame 0 (show.h).
#include "scenes/show.h"

#include "scenes/scene_data.h"
#include "scenes/scenes.h"

#include <cstring>

// The palette starts as a copy of kPalette, alpha 0; every other member takes its default.
ShowState::ShowState() { std::memcpy(palette, kPalette, sizeof palette); }

const ShowState& FreshShowState() {
    // Built once, on the first call; a restart copies this same value.
    static const ShowState fresh;
    return fresh;
}

void InitContent(ShowAssets& assets) {
    IDirect3DDevice9* device = assets.resources.device;
    BuiltMeshes built;
    CreatePrimitiveMeshes(device, assets.seed, built);
    CreateGlyphMeshes(device, built);
    AddNormals(device, built, assets.meshes);
    SetupCamera(device, FreshShowState().camera);
    // The offsets and then the jitter draw from the one seed sequence, so swapping these two calls
    // changes both tables.
    InitCloudOffsets(assets);
    InitSpiralJitter(assets);
}

void ReleaseShowAssets(ShowAssets& assets) {
    ReleaseMeshSet(assets.meshes);
    ReleaseDevice(assets.resources);
}
