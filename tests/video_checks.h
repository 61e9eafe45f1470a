// What the video tests share: a small XM module, running commands, and reading back what ffmpeg
// decodes of a video (frames, sound, fields ffprobe prints), in a folder of the test's own.
#pragma once

#include "platform/fmod/fmod.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace video_checks {

namespace fs = std::filesystem;

// An XM 1.04 module of one channel at speed 3, 125 BPM (0.06 s a row), one pattern of 16 rows:
// silence for 4 rows, then a looped square wave from row 4 (0.24 s) to the end (0.96 s).
inline std::vector<uint8_t> ToneAfterSilenceXm() {
    std::vector<uint8_t> f;
    auto u8 = [&](int v) { f.push_back(static_cast<uint8_t>(v)); };
    auto u16 = [&](int v) { u8(v & 255), u8(v >> 8 & 255); };
    auto u32 = [&](uint32_t v) { u16(static_cast<int>(v & 0xffff)), u16(static_cast<int>(v >> 16)); };
    auto text = [&](const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) u8(i < std::strlen(s) ? s[i] : 0);
    };
    text("Extended Module: ", 17), text("capture test", 20), u8(0x1a), text("hand made", 20), u16(0x0104);
    u32(276), u16(1), u16(0), u16(1), u16(1), u16(1), u16(1), u16(3), u16(125);
    for (int i = 0; i < 256; ++i) u8(0);
    std::vector<uint8_t> packed;
    for (int row = 0; row < 16; ++row) {
        if (row == 4) packed.insert(packed.end(), {0x83, 49, 1});  // C-4, instrument 1
        else packed.push_back(0x80);
    }
    u32(9), u8(0), u16(16), u16(static_cast<int>(packed.size()));
    f.insert(f.end(), packed.begin(), packed.end());
    const size_t instrument = f.size();
    u32(263), text("square", 22), u8(0), u16(1), u32(40);
    while (f.size() < instrument + 263) u8(0);
    const int length = 32;
    u32(length), u32(0), u32(length), u8(64), u8(0), u8(1), u8(128), u8(0), u8(0), text("", 22);
    int previous = 0;
    for (int i = 0; i < length; ++i) {
        const int value = i < length / 2 ? 100 : -100;
        u8(value - previous);
        previous = value;
    }
    return f;
}

struct Outcome {
    int exitCode = -1;
    std::string err;
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; returns its exit code and what it printed on standard output.
inline Outcome Shell(const std::string& command) {
    Outcome o;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return o;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) o.err.append(buffer, n);
    const int status = pclose(pipe);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

// One stream's (or the container's) fields from ffprobe, e.g. Probe(file, "v:0")["codec_name"].
inline std::map<std::string, std::string> Probe(const std::string& file, const char* streams) {
    std::string command = "ffprobe -v error -count_frames ";
    if (std::strcmp(streams, "format")) command += std::string("-select_streams ") + streams + " -show_entries stream";
    else command += "-show_entries format";
    command += " -of default=noprint_wrappers=1 " + Quote(file) + " 2>&1";
    std::map<std::string, std::string> fields;
    std::istringstream lines(Shell(command).err);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        else fields["error"] += line;
    }
    return fields;
}

inline double Number(const std::map<std::string, std::string>& fields, const char* key) {
    auto it = fields.find(key);
    return it == fields.end() || it->second == "N/A" ? -1.0 : std::atof(it->second.c_str());
}

// The file decoded by ffmpeg to raw bytes: "-f rawvideo -pix_fmt rgb24", "-f f32le -ac 1", ...
inline std::vector<uint8_t> Decode(const std::string& file, const std::string& output) {
    const Outcome o = Shell("ffmpeg -v error -i " + Quote(file) + " " + output + " - 2>/dev/null");
    return std::vector<uint8_t>(o.err.begin(), o.err.end());
}

// Each frame's pictures as RGB bytes, decoded at their own size.
inline std::vector<std::vector<uint8_t>> DecodeFrames(const std::string& file, int width, int height) {
    const std::vector<uint8_t> bytes = Decode(file, "-map 0:v -f rawvideo -pix_fmt rgb24");
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
    return frames;
}

inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// The file's sound decoded as one channel (the mean of the two) at 48 kHz.
inline std::vector<float> DecodeSound(const std::string& file) {
    const std::vector<uint8_t> bytes = Decode(file, "-map 0:a -f f32le -ac 1 -ar 48000");
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The lag (in samples, within ±maxLag) at which `heard` best matches `reference`: positive when
// heard is late.
inline int BestLag(const std::vector<float>& reference, const std::vector<float>& heard, int maxLag) {
    const int n = static_cast<int>(std::min(reference.size(), heard.size()));
    int best = 0;
    double bestSum = -1e30;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0;
        for (int i = std::max(0, -lag); i < n && i + lag < n; ++i) sum += double(reference[i]) * heard[i + lag];
        if (sum > bestSum) bestSum = sum, best = lag;
    }
    return best;
}

// The sound of frames 0 to frames - 1 of the module rendered offline, as one channel at 48 kHz.
inline std::vector<float> OfflineSound(const std::string& module, int frames) {
    MusicRenderer* music = MusicOpenOffline(module.c_str(), 48000, 0.0, nullptr);
    if (!music) return {};
    std::vector<float> stereo(2 * 800 * static_cast<size_t>(frames)), mono(800 * static_cast<size_t>(frames));
    MusicRead(music, stereo.data(), mono.size());
    MusicCloseOffline(music);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    return mono;
}

class VideoFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "video_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        const std::vector<uint8_t> song = ToneAfterSilenceXm();
        std::ofstream(dir_ / "song.xm", std::ios::binary)
            .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
        song_ = (dir_ / "song.xm").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string In(const char* name) const { return (dir_ / name).string(); }

    // Runs the program in the test's folder; its standard error is the outcome's text.
    Outcome Tundra(const std::string& arguments) const {
        return Shell("cd " + Quote(dir_.string()) + " && " + Quote(TUNDRA_BINARY) + " " + arguments + " 2>&1");
    }

    fs::path dir_;
    std::string song_;
};

}  // namespace video_checks
