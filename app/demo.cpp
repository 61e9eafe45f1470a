// The program's start-up and shutdown: the window, the content, the music, the releases.
#include "app/demo.h"

#include "app/live.h"
#include "app/options.h"
#include "app/run.h"
#include "app/schedule.h"
#include "gfx/camera.h"
#include "gfx/clock.h"
#include "gfx/device.h"
#include "gfx/mesh_set.h"
#include "platform/base/report.h"
#include "platform/fmod/fmod.h"
#include "platform/window/window.h"
#include "scenes/scenes.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

FMUSIC_MODULE* g_song = nullptr;  // StartMusic to the shutdown

void CreateDemoWindow() {
    HWND window = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_TOPMOST, "EDIT", "EDIT", WS_POPUP | WS_VISIBLE, 0, 0,
                                  1280, 720, nullptr, nullptr, nullptr, nullptr);
    if (!window && GetWindowOptions().mode != WindowMode::Headless)
        Fatal(1, "cannot open the window: %s", D3DGetLastErrorText());
    g_presentParams.hDeviceWindow = window;
    ShowCursor(FALSE);
}

void InitContent() {
    CreatePrimitiveMeshes();
    CreateGlyphMeshes();
    AddNormals();
    SetupCamera();
    InitCloudOffsets();
    InitParticles();
    InitSpiralJitter();
}

void ShowFirstPicture() {
    // The window's first picture costs what later ones do not (its renderer and texture are made,
    // the window is mapped): a black one, before the music starts and the clock runs.
    g_device->SetRenderTarget(0, g_targets[3].surface);
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    g_device->Present(nullptr, nullptr, nullptr, nullptr);
}

void StartMusic() {
    // Without the module the pictures are the same; the user hears why there is no sound.
    auto playWithout = [] {
        if (!g_options.mute) Report("%s (playing without music)", MusicLastError());
    };
    if (!FSOUND_Init(44100, 64, 0)) return playWithout();
    g_song = FMUSIC_LoadSong("tundra.xm");
    if (!g_song) return playWithout();
    if (!FMUSIC_PlaySong(g_song)) playWithout();
}

namespace {

template <typename T>
void ReleaseOnce(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

void ReleaseAll() {
    ReleaseOnce(g_glowPixelShader);
    ReleaseOnce(g_vertexShader);
    ReleaseOnce(g_scenePixelShader);
    ReleaseOnce(g_vertexDecl);
    ReleaseOnce(g_sphereMesh);
    ReleaseOnce(g_cubeMesh);
    for (ID3DXMesh*& mesh : g_glyphMeshes) ReleaseOnce(mesh);
    for (ID3DXMesh*& mesh : g_boxMeshes) ReleaseOnce(mesh);
    ReleaseOnce(g_device);
    ReleaseOnce(g_d3d);
}

namespace {

bool Pressed(int key) { return (GetAsyncKeyState(key) & 1) != 0; }

// Jumps the picture and the music to `frame`: the frames are run without drawing from the nearest
// scene snapshot before it, or from where the show stands.
void SeekTo(int frame) {
    if (frame < 0) frame = 0;
    if (frame > 10929) frame = 10929;
    SeekShow(frame);
    if (g_song) MusicSeek(g_song, frame / 60.0);
}

}  // namespace

bool StepFrame(FrameLoop& loop, bool draw) {
    if (GetAsyncKeyState(VK_ESCAPE) || StopRequested()) return false;
    if (!(g_endTime > g_frameTime)) return false;
    if (loop.viewerKeys) {
        if (Pressed(VK_SPACE)) {
            loop.paused = !loop.paused;
            if (g_song) FMUSIC_SetPaused(g_song, loop.paused ? 1 : 0);
        }
        const int jump = Pressed(VK_RIGHT) ? 600 : Pressed(VK_LEFT) ? -600 : 0;
        if (jump) SeekTo(static_cast<int>(g_frameTime) + jump);
        if (loop.paused) {
            g_device->Present(nullptr, nullptr, nullptr, nullptr);  // the same picture again
            return true;
        }
    }
    const bool drawing = g_device->DrawingEnabled();
    if (!draw) g_device->SetDrawingEnabled(false);
    RunFrame();
    g_device->SetDrawingEnabled(drawing);
    ++loop.frames;
    return true;
}

int RunFrameLoop(bool viewerKeys) {
    LiveOptions options;
    options.viewerKeys = viewerKeys;
    options.keepToClock = GetWindowOptions().pace == PaceMode::Clock60;
    if (g_options.to >= 0) options.lastFrame = g_options.to;
    return PlayLive(SystemLiveTime(), options).presented();
}
