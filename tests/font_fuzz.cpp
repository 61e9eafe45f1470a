// The font fuzz: builds the show's glyph meshes from generated fonts that are broken on purpose,
// each in a child process with a time and memory limit, and counts what ends in anything but a
// mesh or a refusal (a crash, a sanitizer report, a hang, memory without end). Not run by the
// tests; run it again after changing the font or mesh code, best in the sanitizer build:
//   build-asan/font_fuzz [--cases N] [--seed S] [--keep DIR]
// Half the cases are well-formed TrueType and CFF fonts with byte mutations (flips, runs, cuts),
// half random outlines (random points, spikes, stars, huge and tiny cells). --keep writes the
// fonts of the findings to DIR. `font_fuzz --case FONT` builds one font's meshes and says how.
#include "font_writer.h"
#include "gfx/mesh_set.h"
#include "platform/d3d/backend.h"
#include "platform/d3dx/d3dx9.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn, so each case inherits this process's environment, including the
// ASAN_OPTIONS that main sets before the first case.
extern char** environ;

namespace {

using namespace fontwriter;
namespace fs = std::filesystem;

// A case still running after this many seconds is killed and reported as a finding.
constexpr int kCaseSeconds = 30;
// Without the sanitizer, this caps the child's address space at 2048 << 20 = 2147483648 bytes;
// with it, the value becomes hard_rss_limit_mb.
constexpr long kCaseMegabytes = 2048;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Makes a 64 × 64 device on the null backend; the IDirect3D9 object is released at once, and the
// caller releases the device.
IDirect3DDevice9* TraceDevice() {
    D3DLayerOptions options;
    options.backend = D3DBackendKind::Null;
    D3DSetLayerOptions(options);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 64;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                      &device);
    d3d->Release();
    return device;
}

// Builds every glyph mesh from the font; a mesh that is built must index only its own vertices.
int RunCase(const char* path) {
    IDirect3DDevice9* device = TraceDevice();
    GdiSetFontOverride(path);
    LOGFONTA record{};
    record.lfHeight = 1000;
    std::memcpy(record.lfFaceName, "georgia", 8);
    HFONT font = CreateFontIndirectA(&record);
    // A font that cannot be created counts as a refusal, not a finding: it prints the last error
    // text and exits 0.
    if (!font) {
        std::printf("refused: %s\n", D3DGetLastErrorText());
        device->Release();
        return 0;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font);
    int built = 0, refused = 0;
    DWORD largest = 0;
    std::string firstReason;
    for (int i = 0; i < kGlyphCount; ++i) {
        ID3DXMesh* mesh = nullptr;
        // Deviation 0 and extrusion 0.25; on a failure the post-increment keeps the error text of
        // the first failure only.
        if (FAILED(D3DXCreateTextA(device, dc, g_glyphStrings[i], 0.0f, 0.25f, &mesh, nullptr, nullptr))) {
            if (!refused++) firstReason = D3DGetLastErrorText();
            continue;
        }
        ++built;
        const DWORD vertices = mesh->GetNumVertices();
        largest = std::max(largest, vertices);
        // Three indices per face, each checked against the vertex count; std::abort makes the
        // parent see a signal, which it reports as a finding.
        for (DWORD k = 0; k < 3 * mesh->GetNumFaces(); ++k)
            if (mesh->Indices()[k] >= vertices) {
                std::printf("glyph %d: index %u of %u vertices\n", i, mesh->Indices()[k], vertices);
                std::abort();
            }
        mesh->Release();
    }
    DeleteDC(dc);
    DeleteObject(font);
    device->Release();
    // main scans this line: "refused 0" means nothing was refused, while "refused 3: reason" or
    // the earlier "refused:" line counts as a refusal.
    std::printf("built %d (the largest %u vertices), refused %d%s%s\n", built, largest, refused, refused ? ": " : "",
                firstReason.c_str());
    return 0;
}

// ---- generated fonts ----

struct Generator {
    // Seeded once by main, so case n depends on every draw before it and is reproduced only by
    // running from case 0 with the same seed.
    std::mt19937 rng;
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    // A quarter anywhere in the signed 16-bit range, a quarter within 50 of zero, and half within
    // 1000.
    int Coordinate() {
        switch (Int(0, 3)) {
        case 0: return Int(-32768, 32767);
        case 1: return Int(-50, 50);
        default: return Int(-1000, 1000);
        }
    }

    TtGlyph RandomTtGlyph() {
        // Values 0 to 3 give a special shape, each with chance 1 in 12; the other 8 of 12 fall
        // through to random contours.
        switch (Int(0, 11)) {
        case 0: return ZigzagGlyph(Int(2, 3000), Int(1, 32767));
        case 1: return StarGlyph(Int(3, 6000), Int(1, 30000));
        case 2: return CircleGlyph(Int(3, 8000), Int(1, 30000));
        case 3: {  // a comb of long teeth, near the point limit
            TtGlyph comb;
            comb.contours.emplace_back();
            // Up to 1100 teeth of 4 points, so up to 4400 points in one contour; tooth i is 2
            // units wide at x = 4i, so tooth 1 spans x 4 to 6.
            const int teeth = Int(1, 1100), length = Int(1, 30000);
            for (int i = 0; i < teeth; ++i)
                for (const auto& [dx, y] : {std::pair{0, 0}, {0, length}, {2, length}, {2, 0}})
                    comb.contours.back().push_back({i * 4 + dx, y, true});
            return comb;
        }
        default: break;
        }
        TtGlyph g;
        // Usually 1 to 4 contours and in 10 % of glyphs up to 200; points per contour are likewise
        // capped at 40 or, in 10 %, at 2000.
        const int contours = Int(1, Chance(10) ? 200 : 4);
        const int pointsEach = Chance(10) ? Int(1, 2000) : Int(1, 40);
        for (int c = 0; c < contours; ++c) {
            g.contours.emplace_back();
            const int n = Int(1, pointsEach);
            int x = Coordinate(), y = Coordinate();
            for (int i = 0; i < n; ++i) {
                // 15 % of points repeat the one before exactly; the rest jump to a new coordinate
                // 30 % of the time or else step by up to 100, clamped to 16 bits.
                if (!Chance(15)) {  // otherwise a repeat of the point before
                    x = Chance(30) ? Coordinate() : std::clamp(x + Int(-100, 100), -32768, 32767);
                    y = Chance(30) ? Coordinate() : std::clamp(y + Int(-100, 100), -32768, 32767);
                }
                g.contours.back().push_back({x, y, Chance(50)});
            }
        }
        return g;
    }

    TtFont RandomTrueType() {
        const TtGlyph shared = RandomTtGlyph();
        // In half the fonts every character gets the one shared glyph; in the other half each
        // draws its own.
        const bool same = Chance(50);
        TtFont font = AsciiTrueType([&](unsigned) { return same ? shared : RandomTtGlyph(); }, Chance(20) ? "~{}|" : "");
        const int ems[] = {16, 1000, 2048, 16384};
        // Units per em from 16 to 16384; in a quarter of fonts the ascent is 0 or 1, and in a
        // quarter the descent is 0.
        font.unitsPerEm = ems[Int(0, 3)];
        font.ascent = Chance(25) ? Int(0, 1) : Int(0, 32767);
        font.descent = Chance(25) ? 0 : Int(0, 32767);
        return font;
    }

    CffGlyph RandomCffGlyph() {
        if (Chance(10)) return SCubicsGlyph();
        CffGlyph g;
        const int contours = Int(1, 4);
        for (int c = 0; c < contours; ++c) {
            auto near = [&](int v) { return std::clamp(v + Int(-3000, 3000), -16000, 16000); };
            int x = Int(-16000, 16000), y = Int(-16000, 16000);
            g.starts.push_back({x, y});
            g.contours.emplace_back();
            const int n = Int(1, Chance(10) ? 500 : 20);
            for (int i = 0; i < n; ++i) {
                CffSegment s{Chance(60) ? 3 : 1, {}, {}};
                for (int k = 0; k < 3; ++k) {
                    // A coordinate stays put in 20 % of draws, so control points can coincide; x
                    // and y carry across segments, so each contour is one continuous walk.
                    s.x[k] = x = Chance(20) ? x : near(x);
                    s.y[k] = y = Chance(20) ? y : near(y);
                }
                g.contours.back().push_back(s);
            }
        }
        return g;
    }

    CffFont RandomCff() {
        CffFont font = AsciiCff([&](unsigned) { return RandomCffGlyph(); });
        if (Chance(50)) {
            // Half the CFF fonts get a bounding box from 0 to at most 2 units tall.
            font.bbox[1] = 0, font.bbox[3] = Int(0, 2);
        } else {
            font.bbox[1] = Int(-20000, 0), font.bbox[3] = Int(0, 20000);
        }
        return font;
    }

    // A well-formed font of plain shapes, for the mutations.
    std::string Plain() {
        // Half are CFF fonts of one cubic shape; half are TrueType boxes where every third
        // character code adds a triangle with an off-curve apex.
        if (Chance(50)) return Cff(AsciiCff([](unsigned) { return SCubicsGlyph(); }));
        return TrueType(AsciiTrueType([&](unsigned c) {
            TtGlyph g = BoxGlyph();
            if (c % 3 == 0) g.contours.push_back({{100, 100, true}, {250, 600, false}, {400, 100, true}});
            return g;
        }));
    }

    std::string Mutate(std::string bytes) {
        const int edits = Int(1, 30);
        // From 1 to 30 edits; a cut to length 0 ends the loop, which also keeps the position's
        // upper bound from dropping below 0.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = static_cast<size_t>(Int(0, static_cast<int>(bytes.size()) - 1));
            switch (Int(0, 4)) {
            case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << Int(0, 7))); break;
            case 1: bytes[at] = static_cast<char>(Int(0, 255)); break;
            // Overwrites 1 to 16 bytes, clipped at the end, with 1 to 16 bytes of 0xFF or 0, so
            // the font may grow or shrink.
            case 2: bytes.replace(at, std::min<size_t>(bytes.size() - at, Int(1, 16)), Int(1, 16), Chance(50) ? '\xFF' : '\0'); break;
            case 3: bytes.resize(at); break;
            default: bytes[at] = static_cast<char>(bytes[at] + Int(-2, 2)); break;
            }
        }
        return bytes;
    }

    std::string Case(int n, std::string* kind) {
        // Even cases are mutated plain fonts; odd ones are random outlines, 70 % TrueType and 30 %
        // CFF.
        if (n % 2 == 0) {
            *kind = "mutated";
            return Mutate(Plain());
        }
        *kind = Chance(70) ? "outline-ttf" : "outline-cff";
        return *kind == "outline-ttf" ? TrueType(RandomTrueType()) : Cff(RandomCff());
    }
};

// finding is set for a hang, a signal, a non-zero exit, a runtime error report or a child that
// cannot start; what holds the reason and the child's output.
struct Ending {
    bool finding = false;
    std::string what;
};

Ending Spawn(const std::string& self, const fs::path& font, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This comes after the open, so standard error goes to the same log and sanitizer reports land
    // beside RunCase's summary.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args = {self, "--case", font.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn takes the path as given with no search, so self must be the full path that main
    // reads from /proc/self/exe.
    const bool spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return {true, "cannot start a case"};
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(kCaseSeconds);
    int status = 0;
    // Polls every 5 ms so the deadline is checked while the child runs; the log is read only after
    // the child has exited.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return {true, "still running after " + std::to_string(kCaseSeconds) + " s"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (WIFSIGNALED(status)) return {true, std::string("killed by ") + strsignal(WTERMSIG(status)) + ": " + text};
    if (WEXITSTATUS(status) != 0) return {true, "exit " + std::to_string(WEXITSTATUS(status)) + ": " + text};
    if (text.find("runtime error") != std::string::npos) return {true, text};  // UBSan goes on after a report
    return {false, text};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--case") == 0) {
        if (!kSanitized) {
            // Soft and hard limits alike, set only in the child, so the parent never runs under
            // it.
            const rlimit memory{static_cast<rlim_t>(kCaseMegabytes) << 20, static_cast<rlim_t>(kCaseMegabytes) << 20};
            setrlimit(RLIMIT_AS, &memory);
        }
        return RunCase(argv[2]);
    }
    // Defaults are 300 cases from seed 1; a non-numeric --cases reads as 0 through atoi and runs
    // no case.
    int cases = 300;
    unsigned seed = 1;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cases" && i + 1 < argc) cases = std::atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else {
            // An unknown option, or one given without its value, stops the run with exit 2 before
            // any case.
            std::fprintf(stderr, "usage: font_fuzz [--cases N] [--seed S] [--keep DIR] | --case FONT\n");
            return 2;
        }
    }
    if (kSanitized) {
        // The sanitizer's own memory limit: an address-space limit would starve its shadow memory.
        std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        // Appended after a colon so that options already set are kept; set before any spawn, it
        // reaches every child through environ.
        options += (options.empty() ? "" : ":") + std::string("hard_rss_limit_mb=") + std::to_string(kCaseMegabytes);
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        setenv("UBSAN_OPTIONS", "print_stacktrace=1", 0);
    }
    char work[] = "/tmp/font_fuzz.XXXXXX";
    // mkdtemp replaces the six X's with a unique name; without a folder the fuzz stops with exit
    // 1.
    if (!mkdtemp(work)) return 1;
    const std::string self = fs::canonical("/proc/self/exe").string();
    Generator gen{std::mt19937(seed)};
    int findings = 0, refused = 0;
    double slowest = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < cases; ++n) {
        std::string kind;
        const std::string bytes = gen.Case(n, &kind);
        // Every case reuses this one file, so a finding's font is copied out under its case number
        // before the next case overwrites it.
        const fs::path font = fs::path(work) / "case.font";
        std::ofstream(font, std::ios::binary) << bytes;
        const auto caseStart = std::chrono::steady_clock::now();
        const Ending end = Spawn(self, font, fs::path(work) / "case.log");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - caseStart).count();
        slowest = std::max(slowest, seconds);
        if (end.what.find("refused") != std::string::npos && end.what.find("refused 0") == std::string::npos) ++refused;
        if (end.finding) {
            ++findings;
            std::printf("case %d (%s, seed %u): %s\n", n, kind.c_str(), seed, end.what.c_str());
            if (!keep.empty()) {
                fs::create_directories(keep);
                fs::copy_file(font, fs::path(keep) / ("case" + std::to_string(n) + ".font"),
                              fs::copy_options::overwrite_existing);
            }
        }
        // Each finding line appears before the next case starts, even when stdout is piped.
        std::fflush(stdout);
    }
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("font fuzz%s: %d cases (seed %u) in %.1f s, slowest %.2f s; %d with a glyph or the font refused; "
                "%d findings\n",
                kSanitized ? " (sanitized)" : "", cases, seed, total, slowest, refused, findings);
    // Only the work folder goes; fonts kept by --keep stay, and the exit is 1 when any case was a
    // finding.
    fs::remove_all(work);
    return findings ? 1 : 0;
}
