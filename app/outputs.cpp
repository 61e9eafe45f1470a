// Headless outputs written by the program itself: PNG frames and the trace of one frame.
#include "app/outputs.h"

#include "app/options.h"
#include "app/player.h"
#include "app/progress.h"
#include "app/run.h"
#include "platform/base/report.h"
#include "platform/image/png.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Accepts a pattern with exactly one integer conversion (%d, %05d, %i, %u) and any number of
// %% escapes, so that no other conversion of a user's text reaches printf.
bool ValidPattern(const std::string& pattern) {
    // Walks the pattern once. After each '%', a second '%' is an escape; otherwise flags, at most
    // two width digits and then d, i or u must follow. In "out/%05d.png" the '0' passes as a flag
    // and the '5' as one digit, so the count is 1; "%100d", "%s" and a lone trailing '%' return
    // false at once.
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (++i < pattern.size() && pattern[i] == '%') continue;
        while (i < pattern.size() && (pattern[i] == '0' || pattern[i] == '-' || pattern[i] == '+' || pattern[i] == ' '))
            ++i;
        size_t digits = 0;
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') ++i, ++digits;
        if (digits > 2 || i >= pattern.size() || (pattern[i] != 'd' && pattern[i] != 'i' && pattern[i] != 'u'))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

std::string FramePath(const std::string& pattern, int frame) {
    // Measures first with a null buffer, then allocates one byte more for the terminator that
    // snprintf writes and pop_back removes; a negative length from a failing format gives an empty
    // name.
    const int length = std::snprintf(nullptr, 0, pattern.c_str(), frame);  // checked by ValidPattern
    std::string path(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    std::snprintf(path.data(), path.size(), pattern.c_str(), frame);
    path.pop_back();
    return path;
}

// The frames' names fit the system's limits: the whole path and each of its parts. "" or why not.
std::string NameTooLong(const std::string& path) {
    // PATH_MAX counts the terminating byte, hence the >= here and PATH_MAX - 1 in the message.
    if (path.size() >= PATH_MAX)
        return std::to_string(path.size()) + " characters, where " + std::to_string(PATH_MAX - 1) + " is the most";
    size_t start = 0;
    // Each part between slashes is checked against NAME_MAX. The <= also visits the part after the
    // last slash, and start = end + 1 then passes size to end the loop; "out/00001.png" has parts
    // of 3 and 9 characters.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end - start > NAME_MAX)
            return "a name of " + std::to_string(end - start) + " characters, where " + std::to_string(NAME_MAX) +
                   " is the most";
        start = end + 1;
    }
    return "";
}

// "out/%05d.png" gives "out", a bare "f%d.png" gives "." and "/f%d.png" gives "/".
std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

class StdoutSink final : public TraceSink {
public:
    void Line(const char* text, size_t length) override {
        std::fwrite(text, 1, length, stdout);
        std::fputc('\n', stdout);
    }
};

}  // namespace

int RunPngFrames() {
    const std::string& pattern = g_options.output;
    if (!ValidPattern(pattern)) {
        Report("--render needs a PNG pattern with one integer conversion for the frame number, "
                     "like out/%%05d.png, not '%s'",
                     pattern.c_str());
        return 2;
    }
    // Both ends are checked because the number's width can grow over the range: with "%d", frame 9
    // takes one character and frame 100000 takes six.
    for (int frame : {g_options.from, g_options.to}) {
        const std::string why = NameTooLong(FramePath(pattern, frame));
        if (!why.empty()) {
            Report("--render: the frames' names are too long for this system (%s)", why.c_str());
            return 2;
        }
    }
    const std::string folder = Folder(FramePath(pattern, g_options.from));
    // This returns 1, not 2, because the pattern itself is valid. The second access call tells a
    // missing folder from one that cannot be written.
    if (access(folder.c_str(), W_OK) != 0) {
        Report("cannot write frames into '%s': %s", folder.c_str(),
                     access(folder.c_str(), F_OK) != 0 ? "no such folder" : "permission denied");
        return 1;
    }
    // The handlers go in before the headless start so that the catch-up in SkipToFrame and the
    // loop below can both end early on Ctrl-C.
    InstallStopHandlers();
    const std::unique_ptr<Player> player = Player::StartHeadless();
    player->SkipToFrame(g_options.from);

    // The range is inclusive: --from 0 --to 119 gives 120 frames.
    const int total = g_options.to - g_options.from + 1;
    const int width = static_cast<int>(player->ScreenWidth()), height = static_cast<int>(player->ScreenHeight());
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    ProgressBegin(total);
    int written = 0;
    for (int frame = g_options.from; frame <= g_options.to; ++frame) {
        if (StopRequested()) break;
        if (!player->RenderFrameAndRead(rgb.data())) {
            ProgressEnd(written, nullptr, -1);
            Report("the %s renderer cannot read back its pictures",
                         player->device()->BackendName());
            return 1;
        }
        const std::string path = FramePath(pattern, frame);
        std::string error;
        if (!WritePngRgb(path.c_str(), rgb.data(), width, height, &error)) {
            ProgressEnd(written, nullptr, -1);
            Report("%s (%d frames written before it)", error.c_str(), written);
            return 1;
        }
        ++written;
        ProgressStep(written);
    }
    ProgressEnd(written, nullptr, -1);  // the summary line: frames, seconds, frames per second
    // The last frame written is from + written - 1, so from 100 with 3 written reports frame 102.
    // The exit code follows the shell's convention, 130 for SIGINT.
    if (StopRequested()) {
        if (written == 0)
            Report("stopped by signal %d before the first frame (no frames written)", StopSignal());
        else
            Report("stopped by signal %d after frame %d (%d frames written)", StopSignal(),
                   g_options.from + written - 1, written);
        return 128 + StopSignal();
    }
    return 0;
}

int RunTrace() {
    // Frames before the traced one run without drawing and without the sink. The sink is attached
    // for a single RunFrame, then detached before the stack object it points to goes away.
    const std::unique_ptr<Player> player = Player::StartHeadless(D3DBackendKind::Null);
    player->SkipToFrame(g_options.traceFrame);
    StdoutSink sink;
    player->device()->SetTraceSink(&sink);
    player->RunFrame();
    player->device()->SetTraceSink(nullptr);
    std::fflush(stdout);
    return 0;
}
