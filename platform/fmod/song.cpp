// Loading, seeking and reading a module through libopenmpt; shared by the live player and the
// offline renderer so that both give the same samples. libopenmpt plays a cut-short XM file
// without complaint, so an XM file is first checked for every byte its headers announce.
// Seeking outside the first pass maps the time into the loop between the restart position and the
// end, so the channel state there is the first pass's, not the repeat's.
#include "platform/fmod/song.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Real XM modules are a few MB, the largest a few tens: anything bigger is not a module.
constexpr int64_t kMaxModuleBytes = 64LL * 1000 * 1000;

uint32_t ReadLe(const std::vector<std::byte>& data, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | std::to_integer<uint32_t>(data[at + size_t(i)]);
    return value;
}

// The bytes an XM 1.04 file announces in its headers, or 0 when the file is not of that kind or
// its layout is unusual enough that the walk could not be trusted (libopenmpt then judges alone).
uint64_t XmAnnouncedSize(const std::vector<std::byte>& data)
{
    static const char kMagic[] = "Extended Module: ";
    if (data.size() < 80 || std::memcmp(data.data(), kMagic, 17) != 0 || ReadLe(data, 58, 2) != 0x0104) return 0;
    const size_t patterns = ReadLe(data, 70, 2), instruments = ReadLe(data, 72, 2);
    uint64_t at = 60 + uint64_t(ReadLe(data, 60, 4));
    auto have = [&](uint64_t end) { return end <= data.size(); };
    for (size_t p = 0; p < patterns; ++p) {
        if (!have(at + 9)) return at + 9;
        const uint32_t headerLength = ReadLe(data, at, 4);
        if (headerLength < 9) return 0;
        at += headerLength + uint64_t(ReadLe(data, at + 7, 2));
    }
    for (size_t i = 0; i < instruments; ++i) {
        if (!have(at + 29)) return at + 29;
        const uint32_t headerSize = ReadLe(data, at, 4);
        const size_t samples = ReadLe(data, at + 27, 2);
        if (samples == 0) {
            at += std::max<uint32_t>(headerSize, 29);
            continue;
        }
        if (!have(at + 33)) return at + 33;
        if (ReadLe(data, at + 29, 4) != 40 || headerSize < 33) return 0;
        at += headerSize;
        uint64_t sampleBytes = 0;
        for (size_t s = 0; s < samples; ++s, at += 40) {
            if (!have(at + 40)) return at + 40;
            const uint64_t length = ReadLe(data, at, 4);
            const bool adpcm = std::to_integer<int>(data[at + 17]) == 0xAD;  // ModPlug's packed samples
            sampleBytes += adpcm ? (length + 1) / 2 + 16 : length;
        }
        at += sampleBytes;
    }
    return at;
}

// Reads a module: regular files only (a pipe or a device would be read without end, and a FIFO
// would block on opening), at most kMaxModuleBytes.
bool ReadWholeFile(const char* path, std::vector<std::byte>* data, std::string* error)
{
    auto fail = [&](const char* verb, const std::string& why) {
        *error = std::string("cannot ") + verb + " music module '" + path + "': " + why;
        return false;
    };
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail("open", std::strerror(errno));
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int why = errno;
        ::close(fd);
        return fail("open", std::strerror(why));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode)) return fail("read", std::strerror(EISDIR));
        return fail("open", "not a regular file");
    }
    if (info.st_size > kMaxModuleBytes) {
        ::close(fd);
        return fail("play", std::to_string(info.st_size / 1000000) + " MB is more than a module can be (" +
                                std::to_string(kMaxModuleBytes / 1000000) + " MB at most)");
    }
    data->resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    for (;;) {
        if (got == data->size()) {
            // The file may have grown since fstat: read on, up to the cap.
            if (data->size() > static_cast<size_t>(kMaxModuleBytes)) break;
            data->resize(std::min(data->size() + 65536, static_cast<size_t>(kMaxModuleBytes) + 1));
        }
        const ssize_t n = ::read(fd, data->data() + got, data->size() - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int why = errno;
            ::close(fd);
            return fail("read", std::strerror(why));
        }
    }
    ::close(fd);
    data->resize(got);
    if (got > static_cast<size_t>(kMaxModuleBytes))
        return fail("play", "more than a module can be (" + std::to_string(kMaxModuleBytes / 1000000) + " MB at most)");
    return true;
}

std::unique_ptr<openmpt::module> OpenModule(const std::vector<std::byte>& data, std::ostream& log)
{
    auto module = std::make_unique<openmpt::module>(data, log);
    module->set_repeat_count(-1);
    module->ctl_set_text("play.at_end", "continue");
    module->ctl_set_boolean("seek.sync_samples", true);
    module->ctl_set_integer("dither", 0);
    return module;
}

// Where playback goes on after the end of the first pass: the restart position for most modules,
// or the target of the jump that closes the song. Found by playing across the end.
double FindLoopStart(openmpt::module& probe, double duration)
{
    probe.set_position_seconds(duration);
    float frame[2];
    probe.read_interleaved_stereo(48000, 1, frame);
    const double loopStart = probe.set_position_order_row(probe.get_current_order(), probe.get_current_row());
    return loopStart >= 0 && loopStart < duration ? loopStart : 0;
}

std::unique_ptr<Song> OpenSongData(const std::vector<std::byte>& data, const char* name, std::string* error)
{
    const std::string cannotPlay = std::string("cannot play music module '") + name + "': ";
    if (data.empty()) {
        *error = cannotPlay + "the file is empty";
        return nullptr;
    }
    const uint64_t announced = XmAnnouncedSize(data);
    if (announced > data.size()) {
        *error = cannotPlay + "cut short: " + std::to_string(data.size()) + " bytes where the module needs at least " +
                 std::to_string(announced);
        return nullptr;
    }
    auto song = std::make_unique<Song>();
    try {
        song->module = OpenModule(data, song->silentLog);
        song->duration = song->module->get_duration_seconds();
        std::ostream probeLog(nullptr);
        auto probe = OpenModule(data, probeLog);
        song->loopStart = FindLoopStart(*probe, song->duration);
    } catch (const std::exception&) {
        *error = cannotPlay + "not a module libopenmpt can read";
        return nullptr;
    }
    return song;
}

}  // namespace

std::unique_ptr<Song> OpenSong(const char* path, std::string* error)
{
    std::vector<std::byte> data;
    if (!ReadWholeFile(path, &data, error)) return nullptr;
    return OpenSongData(data, path, error);
}

std::unique_ptr<Song> OpenSongInMemory(const unsigned char* bytes, size_t size, const char* name, std::string* error)
{
    const auto* first = reinterpret_cast<const std::byte*>(bytes);
    return OpenSongData(std::vector<std::byte>(first, first + size), name, error);
}

void SeekSong(Song& song, int rate, double seconds)
{
    double t = std::max(0.0, seconds);
    if (!(song.duration > 0)) t = 0;
    else if (t >= song.duration) t = song.loopStart + std::fmod(t - song.duration, song.duration - song.loopStart);
    // libopenmpt lands on the start of a row, sometimes the one after `t`: step back until it
    // lands at or before `t`, then play the rest of the way.
    const int64_t target = std::llround(t * rate);
    double at = song.module->set_position_seconds(t);
    double back = 0;
    for (int tries = 0; std::llround(at * rate) > target && tries < 64; ++tries) {
        back = back == 0 ? std::max(at - t, 0.001) : back * 2;
        at = song.module->set_position_seconds(std::max(0.0, t - back));
    }
    int64_t skip = target - std::llround(at * rate);
    float scratch[2 * 1024];
    while (skip > 0) {
        const size_t frames = size_t(std::min<int64_t>(skip, 1024));
        ReadSong(song, rate, scratch, frames);
        skip -= int64_t(frames);
    }
}

void ReadSong(Song& song, int rate, float* interleavedStereo, size_t frames)
{
    // A read of nothing marks the end of a pass; a second one in a row means nothing follows.
    int emptyReads = 0;
    while (frames > 0 && emptyReads < 2) {
        const size_t got = song.module->read_interleaved_stereo(rate, frames, interleavedStereo);
        emptyReads = got == 0 ? emptyReads + 1 : 0;
        interleavedStereo += 2 * got;
        frames -= got;
    }
    std::fill(interleavedStereo, interleavedStereo + 2 * frames, 0.0f);
}
