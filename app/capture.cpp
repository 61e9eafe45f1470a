// The video capture and the contact sheet, over the headless run (app/run.h).
// Frame t of the show is shown from t / 60 s and the music of frame t starts at t / 60 s of the
// song, 800 samples a frame at 48 kHz. Pictures are RGB rows top-down. The video's encoding runs
// on the writer's thread; rendering stays on this one. Not here: the PNG frame sequence (outputs).
#include "app/capture.h"

#include "app/options.h"
#include "app/player.h"
#include "app/progress.h"
#include "app/run.h"
#include "app/soundtrack.h"
#include "gfx/timeline.h"
#include "platform/base/report.h"
#include "platform/d3d/d3d9.h"
#include "platform/file/output_file.h"
#include "platform/fmod/fmod.h"
#include "platform/image/png.h"
#include "platform/video/video_writer.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFramesPerSecond = 60;
constexpr int kSampleRate = 48000;  // 800 samples a frame

constexpr int kCellWidth = 160;
constexpr int kSheetColumns = 10;
constexpr int kGutter = 2;
constexpr uint8_t kGutterGrey = 48;
constexpr int kDigitScale = 2;  // label digits are 3 × 5 font pixels, each kDigitScale square

// Digits 0 to 9, five rows of three pixels, the left pixel in bit 2.
constexpr uint8_t kDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

const char* SignalName(int signal) {
    if (signal == SIGINT) return "SIGINT";
    if (signal == SIGTERM) return "SIGTERM";
    if (signal == SIGHUP) return "SIGHUP";
    return "a signal";
}

// Reports a path that cannot be written before any work starts (output_file.h has the rules);
// creates nothing.
bool CheckWritable(const std::string& path, bool mustSeek, OutputFile* target, std::string* error) {
    return OutputCheck(path.c_str(), mustSeek, target, error);
}


int64_t FileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

std::string FrameSpan(int first, int count) {
    if (count <= 0) return "no frame";
    if (count == 1) return "frame " + std::to_string(first);
    return "frames " + std::to_string(first) + " to " + std::to_string(first + count - 1);
}

// What the named path holds once a video is closed: the frames from the first on, and any that
// the encoder wrote ahead of frames that never came (a stop on a full disk).
std::string HeldText(const std::string& path, const OutputFile& target, const VideoResult& result, int first) {
    if (result.named) {
        std::string held = "'" + path + "' holds " + FrameSpan(first, static_cast<int>(result.frames));
        for (size_t i = 0; i < result.laterFrames.size(); ++i)
            held += (i + 1 < result.laterFrames.size() ? ", " : " and ") +
                    std::to_string(first + result.laterFrames[i]);
        return held;
    }
    const char* what = g_options.part ? "no part written (a part is kept only whole)" : "no video written";
    return target.existed ? what + (", '" + path + "' left as it was") : what;
}

// This build of the program: a hash (64-bit FNV-1a) of its executable, so that files made by
// another build are told apart. "unknown" where the executable cannot be read.
std::string BuildId() {
    std::ifstream exe("/proc/self/exe", std::ios::binary);
    if (!exe) return "unknown";
    uint64_t hash = 14695981039346656037ull;
    char buffer[1 << 16];
    while (exe.read(buffer, sizeof buffer) || exe.gcount() > 0) {
        for (std::streamsize i = 0; i < exe.gcount(); ++i)
            hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
        if (!exe) break;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

const char* QualityName(Quality quality) {
    constexpr const char* kNames[] = {"fast", "standard", "small", "high"};
    return kNames[static_cast<int>(quality)];
}

const char* BackendName(D3DBackendKind backend) {
    return backend == D3DBackendKind::Gl ? "gl" : backend == D3DBackendKind::Soft ? "soft" : "trace";
}

// The comment tag that says what a part or a sound file is, one `key=value` a word after the
// kind: its frames, the show's length, and (a part) what shapes its picture. scripts/farm reads it.
std::string PartComment(const char* kind, int first, int last) {
    std::string comment = std::string("tundra ") + kind + " frames=" + std::to_string(first) + "-" +
                          std::to_string(last) + " show=" + std::to_string(Timeline::kEndFrame);
    if (!std::strcmp(kind, "part"))
        comment += " size=" + std::to_string(g_options.width) + "x" + std::to_string(g_options.height) +
                   " quality=" + QualityName(g_options.quality) + " backend=" + BackendName(ResolveBackend());
    return comment + " build=" + BuildId();
}

// Box-filters a width × height picture into a cellWidth × cellHeight cell of the sheet.
void DownscaleInto(const uint8_t* rgb, int width, int height, uint8_t* sheet, int sheetWidth, int cellX, int cellY,
                   int cellWidth, int cellHeight) {
    for (int cy = 0; cy < cellHeight; ++cy) {
        const int y0 = cy * height / cellHeight;
        const int y1 = std::max(y0 + 1, (cy + 1) * height / cellHeight);
        for (int cx = 0; cx < cellWidth; ++cx) {
            const int x0 = cx * width / cellWidth;
            const int x1 = std::max(x0 + 1, (cx + 1) * width / cellWidth);
            unsigned sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const uint8_t* p = rgb + (static_cast<size_t>(y) * width + x0) * 3;
                for (int x = x0; x < x1; ++x, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            uint8_t* out = sheet + (static_cast<size_t>(cellY + cy) * sheetWidth + cellX + cx) * 3;
            for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
        }
    }
}

void FillRect(uint8_t* sheet, int sheetWidth, int x, int y, int width, int height, uint8_t value) {
    for (int row = y; row < y + height; ++row)
        std::memset(sheet + (static_cast<size_t>(row) * sheetWidth + x) * 3, value, static_cast<size_t>(width) * 3);
}

// The frame number in white on a black box in the cell's top-left corner; none where the box would
// not fit the cell.
void DrawLabel(uint8_t* sheet, int sheetWidth, int cellX, int cellY, int cellWidth, int cellHeight, int frame) {
    const std::string digits = std::to_string(frame);
    const int digitWidth = 3 * kDigitScale, digitHeight = 5 * kDigitScale, space = kDigitScale, pad = kDigitScale;
    const int n = static_cast<int>(digits.size());
    const int boxWidth = 2 * pad + n * digitWidth + (n - 1) * space, boxHeight = 2 * pad + digitHeight;
    if (boxWidth > cellWidth || boxHeight > cellHeight) return;
    FillRect(sheet, sheetWidth, cellX, cellY, boxWidth, boxHeight, 0);
    for (int i = 0; i < n; ++i) {
        const uint8_t* rows = kDigitRows[digits[static_cast<size_t>(i)] - '0'];
        const int left = cellX + pad + i * (digitWidth + space);
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 3; ++column)
                if (rows[row] & (4 >> column))
                    FillRect(sheet, sheetWidth, left + column * kDigitScale, cellY + pad + row * kDigitScale,
                             kDigitScale, kDigitScale, 255);
    }
}

struct QualityLevel {
    const char* preset;
    int crf;
};
// --quality fast, standard, small, high: x264's preset and CRF, chosen by measuring SSIM, size and
// processor time on samples of every scene (README, "Speed, quality and size").
constexpr QualityLevel kQualityLevels[] = {
    {"ultrafast", 15},  // fast
    {"superfast", 16},  // standard
    {"medium", 18},     // small
    {"superfast", 10},  // high
};

// The contact sheet's geometry: `count` cells of kCellWidth × cellHeight, `columns` a row.
struct SheetLayout {
    int count = 0, cellHeight = 0, columns = 0, rows = 0;
    int width = 0;
    int64_t height = 0;
};
// The most a sheet can be: rows of pixels that PNG readers take (libpng's default limit), and
// bytes of picture held in memory while the cells are rendered.
constexpr int kMaxSheetHeight = 1000000;
constexpr long long kMaxSheetBytes = 1000LL * 1000 * 1000;

SheetLayout LayOutSheet(int first, int last, int every, int width, int height) {
    SheetLayout l;
    l.count = (last - first) / every + 1;
    l.cellHeight = std::max(1, (kCellWidth * height + width / 2) / width);
    l.columns = std::min(kSheetColumns, l.count);
    l.rows = (l.count + l.columns - 1) / l.columns;
    l.width = l.columns * kCellWidth + (l.columns + 1) * kGutter;
    l.height = static_cast<int64_t>(l.rows) * l.cellHeight + static_cast<int64_t>(l.rows + 1) * kGutter;
    return l;
}

bool SheetFits(const SheetLayout& l) {
    return l.height <= kMaxSheetHeight && static_cast<int64_t>(l.width) * l.height * 3 <= kMaxSheetBytes;
}

// The sheet is written once every cell is rendered: make sure before that the disk can take it
// in the worst case (pixels that do not compress at all, and the file it replaces still there).
bool CheckSheetSpace(const OutputFile& target, const SheetLayout& l, std::string* error) {
    if (target.straight) return true;
    const size_t slash = target.target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.target.substr(0, slash);
    struct statvfs disk;
    if (statvfs(folder.c_str(), &disk) != 0) return true;  // nothing to go by: the write itself reports
    const int64_t raw = static_cast<int64_t>(l.width) * l.height * 3 + l.height;
    const int64_t needed = raw + raw / 100 + 65536;
    const int64_t available = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
    if (available >= needed) return true;
    *error = "cannot write '" + target.path + "': the sheet needs up to " + std::to_string(needed / 1000 + 1) +
             " kB and the disk has " + std::to_string(available / 1000) + " kB free";
    return false;
}

}  // namespace

VideoSettings CaptureVideoSettings(bool sound) {
    VideoSettings settings;
    settings.width = g_options.width;
    settings.height = g_options.height;
    settings.fps = kFramesPerSecond;
    settings.sampleRate = sound ? kSampleRate : 0;
    settings.verbose = g_options.verbose;
    const QualityLevel& level = kQualityLevels[static_cast<int>(g_options.quality)];
    settings.preset = level.preset;
    settings.crf = level.crf;
    return settings;
}

namespace {

// What a capture writes: the file, checked before any work (the stop handlers then installed),
// and its frames.
struct CaptureRange {
    std::string path;
    int first = 0, total = 0;  // the first frame and the count
    OutputFile target;
};

CaptureRange BeginCapture() {
    CaptureRange range;
    range.path = g_options.output;
    range.first = g_options.from;
    const int last = g_options.to < 0 ? Timeline::kLastFrame : g_options.to;
    range.total = last - range.first + 1;
    std::string error;
    if (!CheckWritable(range.path, true, &range.target, &error)) Fatal(1, "%s", error.c_str());
    InstallStopHandlers();
    return range;
}

}  // namespace

int RunVideoCapture() {
    const CaptureRange range = BeginCapture();
    const std::string& path = range.path;
    const int first = range.first, total = range.total;
    OutputFile target = range.target;
    std::string error;

    MusicRenderer* music = nullptr;
    if (g_options.part) {
        // A part is picture only: the sound of the whole show is written once (--render FILE.m4a)
        // and put onto the joined parts, as cutting AAC at every part would not join cleanly.
    } else if (g_options.mute) {
        Report("--mute: the video has no sound");
    } else {
        ChooseMusic(first / static_cast<double>(kFramesPerSecond));
        music = MusicOpenOffline(nullptr, kSampleRate, first / static_cast<double>(kFramesPerSecond), &error);
        if (!music) Report("%s; the video has no sound", error.c_str());
    }
    if (StopRequested()) {
        if (music) MusicCloseOffline(music);
        Fatal(128 + StopSignal(), "stopped by %s before the first frame; no video written", SignalName(StopSignal()));
    }

    const std::unique_ptr<Player> player = Player::StartHeadless();
    VideoSettings settings = CaptureVideoSettings(music != nullptr);
    const std::string comment = g_options.part ? PartComment("part", first, first + total - 1) : "";
    if (g_options.part) settings.comment = comment.c_str(), settings.wholeFrames = total;
    VideoWriter* writer = VideoOpen(path.c_str(), settings, &error);
    if (!writer) {
        if (music) MusicCloseOffline(music);
        Fatal(1, "%s", error.c_str());
    }
    if (g_options.verbose)
        Report("writing %s: %dx%d H.264 (x264 %s, CRF %d) at %d fps%s", path.c_str(), settings.width,
               settings.height, settings.preset, settings.crf, kFramesPerSecond,
               music ? ", AAC 48 kHz stereo" : ", no sound");
    player->SkipToFrame(first);

    ProgressBegin(total);
    int done = 0;
    bool readFailed = false;
    while (done < total && !StopRequested()) {
        uint8_t* rgb = nullptr;
        float* samples = nullptr;
        if (!VideoNextFrame(writer, &rgb, &samples)) break;
        if (!player->RenderFrameAndRead(rgb)) {
            readFailed = true;
            break;
        }
        if (samples) MusicRead(music, samples, static_cast<size_t>(VideoSamplesPerFrame(writer)));
        VideoSubmitFrame(writer);
        ++done;
        ProgressStep(done);
    }
    const bool stopped = done < total && StopRequested();
    std::string failure;
    const bool writeFailed = VideoFailed(writer, &failure);
    VideoResult result;
    const bool complete = VideoClose(writer, &result, &error);
    if (music) MusicCloseOffline(music);
    ProgressEnd(done, result.named ? path.c_str() : nullptr, result.named ? result.bytes : -1);

    const std::string held = HeldText(path, target, result, first);
    if (writeFailed) {
        Report("%s: stopped at frame %d; %s", error.c_str(), first + done, held.c_str());
        return 1;
    }
    if (readFailed) {
        Report("cannot read frame %d back from the renderer: %s; %s", first + done,
                     D3DGetLastErrorText(), held.c_str());
        return 1;
    }
    if (stopped) {
        Report("stopped by %s at frame %d; %s%s%s", SignalName(StopSignal()), first + done, held.c_str(),
               complete || error.empty() ? "" : " (", complete || error.empty() ? "" : (error + ")").c_str());
        return 128 + StopSignal();
    }
    if (!complete) {
        Report("%s; %s", error.c_str(), held.c_str());
        return 1;
    }
    return 0;
}

int RunSoundCapture() {
    const CaptureRange range = BeginCapture();
    const std::string& path = range.path;
    const int first = range.first, total = range.total;
    OutputFile target = range.target;
    std::string error;
    ChooseMusic(first / static_cast<double>(kFramesPerSecond));
    MusicRenderer* music = MusicOpenOffline(nullptr, kSampleRate, first / static_cast<double>(kFramesPerSecond), &error);
    if (!music) Fatal(1, "%s; there is no sound to write", error.c_str());
    VideoSettings settings = CaptureVideoSettings(true);
    settings.picture = false;
    const std::string comment = PartComment("sound", first, first + total - 1);
    settings.comment = comment.c_str();
    VideoWriter* writer = VideoOpen(path.c_str(), settings, &error);
    if (!writer) {
        MusicCloseOffline(music);
        Fatal(1, "%s", error.c_str());
    }
    ProgressBegin(total);
    int done = 0;
    while (done < total && !StopRequested()) {
        uint8_t* rgb = nullptr;
        float* samples = nullptr;
        if (!VideoNextFrame(writer, &rgb, &samples)) break;
        MusicRead(music, samples, static_cast<size_t>(VideoSamplesPerFrame(writer)));
        VideoSubmitFrame(writer);
        ProgressStep(++done);
    }
    const bool stopped = done < total && StopRequested();
    VideoResult result;
    const bool complete = VideoClose(writer, &result, &error);
    MusicCloseOffline(music);
    ProgressEnd(done, result.named ? path.c_str() : nullptr, result.named ? result.bytes : -1);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(result.samples) / kSampleRate);
    const std::string held = result.named ? "'" + path + "' holds " + seconds + " s, the sound of " +
                                                FrameSpan(first, static_cast<int>(result.frames))
                                          : HeldText(path, target, result, first);
    if (!complete && !stopped) {
        Report("%s; %s", error.c_str(), held.c_str());
        return 1;
    }
    if (stopped) {
        Report("stopped by %s at frame %d; %s", SignalName(StopSignal()), first + done, held.c_str());
        return 128 + StopSignal();
    }
    return 0;
}

int RunContactSheet() {
    const std::string path = g_options.output;
    const int first = g_options.from;
    const int last = g_options.to < 0 ? Timeline::kLastFrame : g_options.to;
    const int every = std::max(1, g_options.every);
    const int width = g_options.width, height = g_options.height;
    const SheetLayout layout = LayOutSheet(first, last, every, width, height);
    const int count = layout.count, cellHeight = layout.cellHeight, columns = layout.columns;
    const int sheetWidth = layout.width, sheetHeight = layout.height;
    if (!SheetFits(layout)) {
        int fitting = every;
        while (fitting <= last - first && !SheetFits(LayOutSheet(first, last, fitting, width, height))) ++fitting;
        Fatal(2, "a contact sheet of %d cells at --size %dx%d would be %dx%d pixels, more than a sheet can be "
                 "(%d rows of pixels and %lld MB at most); --every %d or more would fit",
              count, width, height, sheetWidth, sheetHeight, kMaxSheetHeight, kMaxSheetBytes / 1000000, fitting);
    }
    std::string error;
    OutputFile target;
    if (!CheckWritable(path, false, &target, &error)) Fatal(1, "%s", error.c_str());
    if (!CheckSheetSpace(target, layout, &error)) Fatal(1, "%s", error.c_str());
    InstallStopHandlers();
    const std::unique_ptr<Player> player = Player::StartHeadless();

    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
    std::vector<uint8_t> sheet(static_cast<size_t>(sheetWidth) * static_cast<size_t>(sheetHeight) * 3, kGutterGrey);
    ProgressBegin(count);
    int done = 0;
    bool readFailed = false;
    for (; done < count && !StopRequested(); ++done) {
        const int frameNumber = first + done * every;
        player->SkipToFrame(frameNumber);
        if (StopRequested()) break;
        if (!player->RenderFrameAndRead(frame.data())) {
            readFailed = true;
            break;
        }
        const int cellX = kGutter + (done % columns) * (kCellWidth + kGutter);
        const int cellY = kGutter + (done / columns) * (cellHeight + kGutter);
        DownscaleInto(frame.data(), width, height, sheet.data(), sheetWidth, cellX, cellY, kCellWidth, cellHeight);
        DrawLabel(sheet.data(), sheetWidth, cellX, cellY, kCellWidth, cellHeight, frameNumber);
        ProgressStep(done + 1);
    }
    if (done == 0 && (readFailed || StopRequested())) {
        ProgressEnd(0, nullptr, -1);
        if (readFailed) Fatal(1, "cannot read frame %d back from the renderer: %s", first, D3DGetLastErrorText());
        Fatal(128 + StopSignal(), "stopped by %s before the first frame; nothing written", SignalName(StopSignal()));
    }
    const bool written = WritePngRgb(path.c_str(), sheet.data(), sheetWidth, static_cast<int>(sheetHeight), &error);
    ProgressEnd(done, written ? path.c_str() : nullptr, written ? FileSize(path) : -1);
    if (!written) Fatal(1, "%s", error.c_str());
    if (readFailed) {
        Report("cannot read frame %d back from the renderer: %s; the sheet holds %d of %d frames",
                     first + done * every, D3DGetLastErrorText(), done, count);
        return 1;
    }
    if (done < count) {
        Report("stopped by %s at frame %d; the sheet holds %d of %d frames",
                     SignalName(StopSignal()), first + done * every, done, count);
        return 128 + StopSignal();
    }
    return 0;
}
