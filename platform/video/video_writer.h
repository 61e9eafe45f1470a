// A video file writer over FFmpeg: H.264 (libx264, yuv420p, BT.709 limited range tagged) with
// optional AAC stereo sound, in MP4 (index at the front) or Matroska, chosen by the extension; or
// the sound alone in an M4A. Frames go in as RGB rows top-down (8 bits a channel) with their sound
// as interleaved stereo floats, through a small queue of preallocated buffers; a thread of the
// writer's own converts, encodes and writes them. Not here: reading video, scaling, other codecs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VideoWriter;

struct VideoSettings {
    int width = 1280;       // even
    int height = 720;       // even
    int fps = 60;
    bool picture = true;    // false: the sound alone (an .m4a file; width and height unused)
    int crf = 16;           // x264's constant rate factor: lower is better and larger
    const char* preset = "superfast";  // x264's speed preset
    int threads = 0;        // x264's threads, 0 for its own choice
    int sampleRate = 0;     // 0: no sound; otherwise stereo at this rate, a whole number of samples a frame
    int queueLength = 4;    // frames between the caller and the encoder
    bool verbose = false;   // let FFmpeg's informational messages through
    const char* comment = nullptr;  // the file's comment tag (what the file is), none when null
    int64_t wholeFrames = 0;  // above 0: the path gets the file only once it holds this many frames
                              // (a stop or a failure leaves what had the name as it was)
};

// Checks the settings, creates the file and writes its header. Null, with a one-line reason in
// *error, when the path cannot be written (a folder, read-only, a pipe: see output_file.h), the
// extension is neither .mp4 nor .mkv (.m4a for the sound alone), or an encoder is missing. A
// regular file is written under a temporary name in the same folder and renamed to `path` by
// VideoClose.
VideoWriter* VideoOpen(const char* path, const VideoSettings& settings, std::string* error);

// Samples of sound that go with each frame (sampleRate / fps), 0 without sound.
int VideoSamplesPerFrame(const VideoWriter* writer);

// The buffers of the next frame: width × height × 3 bytes of RGB (null for the sound alone) and,
// with sound, 2 × VideoSamplesPerFrame floats (null without sound). Waits while every buffer is queued.
// False once the writer has failed (VideoFailed says why); the frame is then not taken.
bool VideoNextFrame(VideoWriter* writer, uint8_t** rgb, float** audio);
// Queues the frame filled after VideoNextFrame. Its time is its index among the submitted frames.
void VideoSubmitFrame(VideoWriter* writer);

// Converts RGB rows (top-down, 3 bytes a pixel) to BT.709 limited-range yuv420p planes; chroma is
// the mean of each 2 × 2 block. Even width and height. Exposed for tests and the benchmark.
void VideoConvertRgbToYuv420(const uint8_t* rgb, int width, int height, uint8_t* y, int yStride, uint8_t* u,
                             int uStride, uint8_t* v, int vStride);

// True once writing has failed (a full disk or another write error); *reason gets the line.
bool VideoFailed(VideoWriter* writer, std::string* reason);

struct VideoResult {
    bool finished = false;  // the file got its index and is playable
    bool named = false;     // the path holds this file: finished with at least one frame (until
                            // then it is written under a temporary name, and a file that had the
                            // path stays as it was)
    int64_t frames = 0;     // frames 0 to frames - 1 are in the file when finished
    std::vector<int64_t> laterFrames;  // frames past a gap also in it (encoded ahead of the frames
                                       // they follow, which never came), in order
    int64_t samples = 0;    // samples a channel of sound in the file, from its start
    int64_t bytes = 0;      // size of the file
};
// Encodes what is queued (unless writing failed), writes the index and closes the file. True
// when every submitted frame is in a complete file. After a write error the file keeps the
// frames written before it and stays playable where space allowed; false with the reason in
// *error. Always frees the writer.
bool VideoClose(VideoWriter* writer, VideoResult* result, std::string* error);
