// The program's start-up and shutdown: the window, the content, the music, the releases.
#include "app/demo.h"

#include "app/options.h"
#include "app/run.h"
#include "app/schedule.h"
#include "gfx/camera.h"
#include "gfx/device.h"
#include "gfx/mesh_set.h"
#include "platform/fmod/fmod.h"
#include "platform/window/window.h"
#include "scenes/scenes.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

float g_frameTime = 0.0f;        // main's loop only
const float g_endTime = 10930.0f;
FMUSIC_MODULE* g_song = nullptr;  // StartMusic to the shutdown

void Fatal(int exitCode, const char* format, ...) {
    std::fflush(stdout);
    std::fputs("tundra: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(exitCode);
}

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

void StartMusic() {
    // Without the module the pictures are the same; the user hears why there is no sound.
    auto playWithout = [] {
        if (!g_options.mute) std::fprintf(stderr, "tundra: %s (playing without music)\n", MusicLastError());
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

int RunFrameLoop(bool viewerKeys) {
    int frames = 0;
    bool paused = false;
    for (;;) {
        if (GetAsyncKeyState(VK_ESCAPE)) break;
        if (!(g_endTime > g_frameTime)) break;
        if (viewerKeys) {
            if (Pressed(VK_SPACE)) {
                paused = !paused;
                if (g_song) FMUSIC_SetPaused(g_song, paused ? 1 : 0);
            }
            const int jump = Pressed(VK_RIGHT) ? 600 : Pressed(VK_LEFT) ? -600 : 0;
            if (jump) SeekTo(static_cast<int>(g_frameTime) + jump);
            if (paused) {
                g_device->Present(nullptr, nullptr, nullptr, nullptr);  // the same picture again
                continue;
            }
        }
        NoteSceneStart();
        RenderFrame();
        g_frameTime = g_frameTime + 1.0f;
        ++frames;
    }
    return frames;
}
