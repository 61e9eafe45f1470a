// Bad input and stops: the built program is run with command lines that must be refused before
// any work, with outputs that are not plain new files (existing, read-only, symbolic links, pipes,
// devices), and with stop signals at awkward moments. Nothing the user named may be truncated,
// replaced or deleted unless a complete new file takes its place. Renders are tiny (64x64, the
// CPU rasterizer) to keep the runs short. The module loader is checked on its own.
#include "platform/fmod/fmod.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Outcome {
    int exitCode = -1;  // 128 + the signal when one ended it
    std::string out;
};

Outcome Shell(const std::string& command) {
    Outcome o;
    FILE* pipe = popen(("exec 2>&1; " + command).c_str(), "r");
    if (!pipe) return o;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) o.out.append(buffer, n);
    const int status = pclose(pipe);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return o;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

// A process of the program, its standard error in a file, for sending signals.
struct Running {
    pid_t pid = -1;
    fs::path log;
    // Waits for it to end; its exit code, 128 + the signal that killed it.
    int Wait() const {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

class ReliabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "reliability_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir_, ignored);
    }

    fs::path In(const char* name) const { return dir_ / name; }

    // Runs the program in the test's folder; the outcome's text is its standard error and output.
    Outcome Tundra(const std::string& arguments, const std::string& environment = "") const {
        return Shell("cd " + Quote(dir_.string()) + " && " + environment + " " + Quote(TUNDRA_BINARY) + " " +
                     arguments);
    }

    Running Start(std::vector<std::string> args) const {
        Running r;
        r.log = dir_ / "run.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, r.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        args.insert(args.begin(), TUNDRA_BINARY);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&r.pid, TUNDRA_BINARY, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return r;
    }

    // Waits until a temporary file beginning with `prefix` holds bytes: the output is open.
    bool WaitForTemporary(const std::string& prefix, const Running& r) const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < giveUp) {
            std::error_code gone;
            for (const auto& entry : fs::directory_iterator(dir_))
                if (entry.path().filename().string().rfind(prefix + ".tmp", 0) == 0 && entry.file_size(gone) > 0 &&
                    !gone)
                    return true;
            if (waitpid(r.pid, nullptr, WNOHANG) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The names in the folder that the program left behind: no temporary files.
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename().string().find(".tmp") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
};

// ---- Command lines refused before any work: exit 2 and one line that says why ----

TEST_F(ReliabilityTest, BadCommandLinesAreRefusedWithOneLine) {
    const std::string longName(300, 'a');
    const struct {
        const char* environment;
        std::string arguments;
        const char* says;
    } cases[] = {
        {"", "--render a%d.png --size 4294967360x64", "--size needs"},
        {"", "--render a%d.png --size '+64x 64'", "--size needs"},
        {"", "--render a%d.png --size 64x64x", "--size needs"},
        {"", "--render a%d.png --from ' 5'", "--from needs"},
        {"", "--render a%d.png --to 99999999999999999999", "--to needs"},
        {"", "--render out%d.avi", ".mp4, .mkv or .m4a"},
        {"", "--render v%d", ".mp4, .mkv or .m4a"},
        {"", "--contact-sheet s.jpg", "writes a .png"},
        {"", "--contact-sheet t.png --size 64x4320 --every 1", "--every 58 or more would fit"},
        {"", "--contact-sheet t.png --size 64x4320 --every 11", "--every 58 or more would fit"},
        {"", "--render " + longName + "%d.png", "too long"},
        {"TUNDRA_SOFT_KERNELS=bogus", "--trace 0", "TUNDRA_SOFT_KERNELS takes portable or avx2"},
        {"TUNDRA_BENCH_BACKEND=xyz", "--bench", "gl or soft, not 'xyz'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + " " + c.arguments);
        const Outcome o = Tundra(c.arguments + " --quiet", c.environment);
        EXPECT_EQ(o.exitCode, 2) << o.out;
        EXPECT_EQ(o.out.rfind("tundra: ", 0), 0u) << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << "one line: " << o.out;
    }
    EXPECT_TRUE(fs::is_empty(dir_)) << "nothing written";
}

// ---- What a file the user names may become ----

// A read-only file, a pipe for a video, a folder and a link to nothing are refused before any
// work: exit 1, one line, the path as it was.
TEST_F(ReliabilityTest, TargetsThatCannotBeReplacedAreRefusedFirst) {
    std::ofstream(In("ro0.png")) << "keep";
    fs::permissions(In("ro0.png"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::ofstream(In("ro.png")) << "keep";
    fs::permissions(In("ro.png"), fs::perms::owner_read);
    ASSERT_EQ(mkfifo(In("pipe.mp4").c_str(), 0644), 0);
    fs::create_symlink(In("nowhere/x.png"), In("dangling.png"));
    const struct {
        const char* arguments;
        const char* says;
    } cases[] = {
        {"--render ro%d.png --to 0 --size 64x64", "read-only"},
        {"--contact-sheet ro.png --to 0 --size 64x64", "read-only"},
        {"--render pipe.mp4 --to 0 --mute --size 64x64", "not a pipe"},
        {"--contact-sheet dangling.png --to 0 --size 64x64", "link to nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome o = Tundra(std::string(c.arguments) + " --quiet --backend soft");
        EXPECT_EQ(o.exitCode, 1) << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << "one line: " << o.out;
    }
    EXPECT_EQ(ReadAll(In("ro0.png")), "keep");
    EXPECT_EQ(ReadAll(In("ro.png")), "keep");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(In("pipe.mp4"))));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(In("dangling.png"))));
    EXPECT_TRUE(Temporaries().empty());
}

// A symbolic link is followed and stays a link; what is not a regular file (here a pipe and the
// null device) is written straight into and stays what it was; a failed video leaves a link to
// a full device where it was.
TEST_F(ReliabilityTest, LinksPipesAndDevicesAreWrittenThroughNotReplaced) {
    std::ofstream(In("real.png")) << "old";
    fs::create_symlink("real.png", In("link0.png"));
    fs::create_symlink("/dev/null", In("null0.png"));
    fs::create_symlink("/dev/full", In("full.mkv"));
    ASSERT_EQ(mkfifo(In("pipe0.png").c_str(), 0644), 0);

    Outcome o = Tundra("--render link%d.png --to 0 --size 64x64 --backend soft --quiet");
    EXPECT_EQ(o.exitCode, 0) << o.out;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(In("link0.png"))));
    EXPECT_TRUE(IsPng(ReadAll(In("real.png"))));

    o = Tundra("--render null%d.png --to 0 --size 64x64 --backend soft --quiet");
    EXPECT_EQ(o.exitCode, 0) << o.out;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(In("null0.png"))));
    EXPECT_TRUE(fs::is_character_file(fs::status("/dev/null")));

    o = Tundra("--render full.mkv --to 0 --size 64x64 --backend soft --mute --quiet");
    EXPECT_EQ(o.exitCode, 1) << o.out;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(In("full.mkv"))));

    // The pipe's reader opens without waiting, so that a program that renamed over the pipe
    // instead would not leave the test blocked.
    const int reader = open(In("pipe0.png").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Running r = Start({"--render", "pipe%d.png", "--to", "0", "--size", "64x64", "--backend", "soft", "--quiet"});
    std::string received;
    int exitCode = -1;
    for (bool done = false;;) {
        char buffer[4096];
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (done) break;
        int status = 0;
        if (waitpid(r.pid, &status, WNOHANG) == r.pid) {
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            done = true;  // one more read for what is left in the pipe
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(reader);
    EXPECT_EQ(exitCode, 0) << ReadAll(r.log);
    EXPECT_TRUE(IsPng(received)) << received.size() << " bytes";
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(In("pipe0.png"))));
    EXPECT_TRUE(Temporaries().empty());
}

// A stop before the first frame (while the program skips to --from) comes at once and leaves an
// existing video of that name as it was; a stop after some frames gives the name a playable file.
TEST_F(ReliabilityTest, EarlyStopLeavesTheExistingFileAndNoTemporary) {
    for (const char* name : {"v.mp4", "v.mkv"}) {
        SCOPED_TRACE(name);
        std::ofstream(In(name)) << "old";
        const Running r = Start({"--render", name, "--from", "10000", "--mute", "--size", "64x64", "--backend", "soft",
                                 "--quiet"});
        ASSERT_TRUE(WaitForTemporary(name, r)) << ReadAll(r.log);
        const auto stopped = std::chrono::steady_clock::now();
        kill(r.pid, SIGTERM);
        EXPECT_EQ(r.Wait(), 128 + SIGTERM) << ReadAll(r.log);
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5)) << "the skip heeds the stop";
        const std::string log = ReadAll(r.log);
        EXPECT_NE(log.find("left as it was"), std::string::npos) << log;
        EXPECT_EQ(ReadAll(In(name)), "old");
        EXPECT_TRUE(Temporaries().empty());
    }
    // PNG frames: the message names no frame before the first.
    const Running r = Start({"--render", "f%d.png", "--from", "10000", "--size", "64x64", "--backend", "soft", "--quiet"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(r.pid, SIGTERM);
    EXPECT_EQ(r.Wait(), 128 + SIGTERM);
    const std::string log = ReadAll(r.log);
    EXPECT_EQ(log.find("-1"), std::string::npos) << log;
}

// SIGHUP finishes the file like SIGINT and SIGTERM; a SIGHUP the program was started with ignored
// (nohup) stays ignored; a closed standard error does not end a capture, which finishes quietly.
TEST_F(ReliabilityTest, HangUpFinishesTheFileAndClosedPipesEndQuietly) {
    const Running r = Start({"--render", "hup.mp4", "--mute", "--size", "64x64", "--backend", "soft", "--quiet"});
    ASSERT_TRUE(WaitForTemporary("hup.mp4", r)) << ReadAll(r.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(r.pid, SIGHUP);
    EXPECT_EQ(r.Wait(), 128 + SIGHUP) << ReadAll(r.log);
    Outcome probe = Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(In("hup.mp4").string()));
    EXPECT_EQ(probe.exitCode, 0) << probe.out;
    EXPECT_GT(std::atof(probe.out.c_str()), 0.0) << probe.out;

    // Started with SIGHUP ignored: a hang-up does nothing, a SIGTERM still stops it.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous);
    const Running n = Start({"--render", "nohup.mp4", "--mute", "--size", "64x64", "--backend", "soft", "--quiet"});
    sigaction(SIGHUP, &previous, nullptr);
    ASSERT_TRUE(WaitForTemporary("nohup.mp4", n)) << ReadAll(n.log);
    kill(n.pid, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(waitpid(n.pid, nullptr, WNOHANG), 0) << "still running after SIGHUP";
    kill(n.pid, SIGTERM);
    EXPECT_EQ(n.Wait(), 128 + SIGTERM) << ReadAll(n.log);

    // Standard error into a pipe that closes after the first line: the video is finished all the same.
    Outcome o = Shell("cd " + Quote(dir_.string()) + " && bash -c " +
                      Quote(Quote(TUNDRA_BINARY) +
                            " --render piped.mp4 --to 30 --mute --size 64x64 --backend soft 2>&1 | head -1 >/dev/null;"
                            " echo ${PIPESTATUS[0]}"));
    EXPECT_EQ(o.out, "0\n");
    probe = Shell("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
                  Quote(In("piped.mp4").string()));
    EXPECT_EQ(probe.out, "31\n");

    // Started with standard error closed: the messages go nowhere, and not into the video.
    o = Shell("cd " + Quote(dir_.string()) + " && " + Quote(TUNDRA_BINARY) +
              " --render closed.mp4 --to 5 --mute --size 64x64 --backend soft 2>&-; echo exit=$?");
    EXPECT_EQ(o.out, "exit=0\n");
    probe = Shell("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
                  Quote(In("closed.mp4").string()));
    EXPECT_EQ(probe.out, "6\n");

    // A trace into a pipe that closes early ends without a word and without a signal.
    o = Shell("bash -c " + Quote(Quote(TUNDRA_BINARY) + " --trace 100 | head -1 >/dev/null; echo ${PIPESTATUS[0]}"));
    EXPECT_EQ(o.out, "0\n");
}

// A full disk (a small file system of its own, in a user namespace): a contact sheet without room
// fails before rendering a cell; a PNG frame that does not fit says why, once, with the reason.
TEST_F(ReliabilityTest, FullDiskIsReportedFirstForASheetAndPlainlyForFrames) {
    fs::create_directory(In("small"));
    const std::string small = In("small").string();
    if (Shell("unshare -rm mount -t tmpfs tmpfs " + Quote(small)).exitCode != 0)
        GTEST_SKIP() << "no private mounts here (user namespaces)";
    Outcome o = Shell("unshare -rm sh -c " +
                      Quote("mount -t tmpfs -o size=1m tmpfs " + Quote(small) + " && " + Quote(TUNDRA_BINARY) +
                            " --contact-sheet " + Quote(small + "/sheet.png") +
                            " --every 10 --size 64x64 --backend soft --quiet; echo exit=$?"));
    EXPECT_NE(o.out.find("the sheet needs up to"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("exit=1"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("frames in"), std::string::npos) << "nothing rendered: " << o.out;

    o = Shell("unshare -rm sh -c " +
              Quote("mount -t tmpfs -o size=64k tmpfs " + Quote(small) + " && " + Quote(TUNDRA_BINARY) +
                    " --render " + Quote(small + "/f%d.png") + " --from 1200 --to 1201 --backend soft --quiet;"
                    " echo exit=$?; ls " + Quote(small)));
    EXPECT_NE(o.out.find("No space left on device"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("cannot write"), o.out.rfind("cannot write")) << "said once: " << o.out;
    EXPECT_NE(o.out.find("exit=1"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(".tmp"), std::string::npos) << "no temporary file left: " << o.out;
}

// The benchmark's summary names the frames it timed.
TEST_F(ReliabilityTest, BenchSaysHowManyFramesItTimed) {
    const Outcome o = Tundra("--bench --size 64x64", "TUNDRA_BENCH_FRAMES=2 TUNDRA_BENCH_SCENES=1");
    EXPECT_EQ(o.exitCode, 0) << o.out;
    EXPECT_NE(o.out.find("median of 2 frames"), std::string::npos) << o.out;
}

// While playing in a window, a stop signal ends the show with 128 + the signal.
TEST_F(ReliabilityTest, StopSignalWhilePlayingExitsWithItsCode) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    const Running r = Start({"--windowed", "--mute", "--backend", "soft"});
    std::this_thread::sleep_for(std::chrono::seconds(4));
    kill(r.pid, SIGTERM);
    EXPECT_EQ(r.Wait(), 128 + SIGTERM) << ReadAll(r.log);
}

// ---- The module loader ----

// Each case runs in a child process with a time limit: a loader that blocks on a pipe or reads a
// device without end is a failure here, not a hung test.
TEST(ModuleLoader, RefusesWhatIsNotAModuleFileQuickly) {
    std::string pattern = (fs::temp_directory_path() / "module_loader.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    ASSERT_EQ(mkfifo((dir / "fifo.xm").c_str(), 0644), 0);
    fs::create_directory(dir / "folder.xm");
    {
        std::ofstream big(dir / "big.xm");
    }
    fs::resize_file(dir / "big.xm", 64ull * 1000 * 1000 + 1);  // sparse: one byte over the cap
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {(dir / "folder.xm").string(), "Is a directory"},
        {(dir / "fifo.xm").string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {(dir / "big.xm").string(), "64 MB at most"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipeFds[0]);
            std::string error;
            MusicRenderer* renderer = MusicOpenOffline(c.path.c_str(), 48000, 0.0, &error);
            if (write(pipeFds[1], error.data(), error.size()) < 0) _exit(3);
            _exit(renderer ? 1 : 0);
        }
        close(pipeFds[1]);
        int status = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the loader did not return within 10 s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::string error;
        char buffer[512];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<size_t>(n));
        close(pipeFds[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "refused";
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    fs::remove_all(dir);
}

}  // namespace
