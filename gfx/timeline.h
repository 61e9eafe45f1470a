// The show's timeline in frames of 1/60 s: where each scene starts, where the show ends, and the
// frames the benchmarks sample. Every loop, the options, the page and the schedule read it here.
#pragma once

struct Timeline {
    static constexpr int kEndFrame = 10930;  // the first frame past the show
    static constexpr int kLastFrame = kEndFrame - 1;
    static constexpr int kSceneCount = 5;
    // The first frames of the vortex, the cube cloud, the text spiral, the cube sea, the greetings.
    static constexpr int kSceneStarts[kSceneCount] = {0, 2160, 3960, 6540, 8340};
    // The first frame each benchmark times in each scene: well inside it, its animation under way.
    static constexpr int kBenchFrames[kSceneCount] = {1200, 2700, 4500, 7000, 9000};

    // The scene that `frame` lies in (frames before 0 in the first, past the end in the last).
    static constexpr int SceneOf(int frame) {
        int scene = 0;
        for (int i = 1; i < kSceneCount; ++i)
            if (frame >= kSceneStarts[i]) scene = i;
        return scene;
    }
    // The scene starts and the end on the clock's float scale (exact: whole numbers below 2^24).
    static constexpr float SceneStart(int scene) { return static_cast<float>(kSceneStarts[scene]); }
    static constexpr float EndTime() { return static_cast<float>(kEndFrame); }
    // A frame number brought into the show: 0 to kLastFrame.
    static constexpr int Clamp(int frame) { return frame < 0 ? 0 : frame > kLastFrame ? kLastFrame : frame; }
};
