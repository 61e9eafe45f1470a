// The player: one device, one show (its assets, its state and the scene snapshots behind seeks)
// and its music, made headless, in a window or in the page. Every loop steps one (the blocking
// loops of the outputs, live play, the page's animation callback); a process may hold two.
#pragma once

#include "scenes/show.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct FMUSIC_MODULE;
enum class D3DBackendKind;
enum class WindowMode;

class Player {
public:
    // Configures the layer (ConfigureLayer) for `window` and `backend`, opens the window (none when
    // headless), creates the device and builds the show's assets. Ends the program through Fatal
    // with a one-line error when something cannot be created. Made on the heap: the show's state
    // and its snapshots are large.
    static std::unique_ptr<Player> Start(WindowMode window, D3DBackendKind backend);
    // As Start, but when the back end cannot make its device: null, and the line Start would end
    // the program with in *error.
    static std::unique_ptr<Player> TryStart(WindowMode window, D3DBackendKind backend, std::string* error);
    // Headless, on the back end that --backend chose.
    static std::unique_ptr<Player> StartHeadless();
    static std::unique_ptr<Player> StartHeadless(D3DBackendKind backend);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    IDirect3DDevice9* device() const { return assets_.resources.device; }
    const ShowAssets& assets() const { return assets_; }
    ShowState& state() { return state_; }
    const ShowState& state() const { return state_; }
    float frameTime() const { return state_.frameTime; }
    unsigned ScreenWidth() const { return assets_.resources.ScreenWidth(); }
    unsigned ScreenHeight() const { return assets_.resources.ScreenHeight(); }

    // One frame of the show: a scene start snapshotted, RenderFrame for the frame at frameTime(),
    // `beforePresent` (when given: the live loop holds a drawn frame there until its slot), the
    // picture presented, the clock moved on. With `draw` false the frame changes the show's state
    // only, nothing drawn or presented (for catching up when the picture is late).
    void RunFrame(bool draw = true, const std::function<void()>& beforePresent = nullptr);
    // Runs the frames from frameTime() up to (not including) `frame` without drawing: only their
    // state changes, so the next frame drawn is exactly what a full run shows. Ends early when a
    // stop signal comes (StopRequested), short of `frame`.
    void SkipToFrame(int frame);
    // Runs frame frameTime() and reads the presented picture (RGB rows top-down, ScreenWidth() ×
    // ScreenHeight()). False if the back end cannot read it back.
    bool RenderFrameAndRead(uint8_t* rgb);
    // The show back to its start, as before frame 0: a fresh state, the fixed camera on the device.
    void RestartShow();

    // Seeking by snapshots of the show's state at the start of each scene, taken as frames run
    // past those starts: a seek loads the latest snapshot at or before the frame (or keeps going
    // from the current one when that is nearer) and runs only the frames after it, so no seek
    // replays more than one scene once the scenes have been passed.
    void SeekShow(int frame);
    // True when the scene that `frame` lies in has its snapshot.
    bool HasSceneSnapshot(int frame) const;
    void ForgetSceneSnapshots();

    // A black picture on the back buffer: the window's first picture, before the music and the
    // clock start, costs what later ones do not.
    void ShowFirstPicture();
    // Loads and plays the music (MusicSetOptions chose what); without it the pictures are the
    // same, and the user hears why there is no sound.
    void StartMusic();
    FMUSIC_MODULE* song() const { return song_; }
    // Jumps the picture and the music to `frame` (brought into the show).
    void JumpTo(int frame);
    void PauseMusic(bool paused);

private:
    Player() = default;
    void NoteSceneStart();

    ShowAssets assets_;
    ShowState state_;
    std::unique_ptr<ShowState> snapshots_[5];  // one a scene, from the first time a run passes its start
    FMUSIC_MODULE* song_ = nullptr;            // StartMusic to the destructor
};
