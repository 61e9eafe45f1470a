// scripts/farm: parts rendered by GNU Parallel and by a Slurm job array on a one-node cluster of the
// test's own, joined into the one-piece capture; the join's refusals; reruns that render only what
// a failed or stopped run left; and its command line. Small: 48 frames at 160 × 96 in 4 parts.
#include "video_checks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace video_checks;

constexpr int kFrames = 48, kParts = 4, kWidth = 160, kHeight = 96;
const std::string kSize = " --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight);
const std::string kFarm = Quote(std::string(TUNDRA_SOURCE_DIR) + "/scripts/farm");

class FarmTest : public VideoFolderTest {
protected:
    // scripts/farm with its arguments in the test's folder; `tundra` is the program it runs.
    Outcome Farm(const std::string& arguments, const std::string& tundra = TUNDRA_BINARY) const {
        return Shell("cd " + Quote(dir_.string()) + " && TUNDRA=" + Quote(tundra) + " " + kFarm + " " + arguments +
                     " 2>&1");
    }
    // The farm of the test's size: 4 parts of frames 0 to 47 at 160 × 96 with the module.
    std::string SmallFarm(const std::string& out, const std::string& more = "") const {
        return "--parts 4 --to " + std::to_string(kFrames - 1) + " " + more + " " + out + " --" + kSize +
               " --music song.xm";
    }

    // Checks the joined video as the one-piece capture of the same frames: every frame at t / 60
    // s, each part beginning with a key frame, every picture within 35 dB of the one-piece one (a
    // missing, doubled or misplaced frame falls far below), the sound in sync to the sample.
    void ExpectLikeOnePiece(const std::string& joined, int parts = kParts) {
        if (!fs::exists(In("one.mp4"))) {
            const Outcome one =
                Tundra("--render one.mp4 --quiet --music song.xm --to " + std::to_string(kFrames - 1) + kSize);
            ASSERT_EQ(one.exitCode, 0) << one.err;
        }
        const Outcome frames = Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time,key_frame "
                                     "-of csv=p=0 " + Quote(joined));
        std::istringstream lines(frames.err);
        std::vector<std::pair<int, double>> keyAndTime;
        for (std::string line; std::getline(lines, line);) {
            int key = 0;
            double time = 0;
            if (std::sscanf(line.c_str(), "%d,%lf", &key, &time) == 2) keyAndTime.emplace_back(key, time);
        }
        ASSERT_EQ(keyAndTime.size(), static_cast<size_t>(kFrames)) << frames.err;
        for (int t = 0; t < kFrames; ++t) {
            EXPECT_NEAR(keyAndTime[t].second - keyAndTime[0].second, t / 60.0, 1e-6) << "frame " << t;
        }
        for (int i = 0; i < parts; ++i)
            EXPECT_EQ(keyAndTime[i * kFrames / parts].first, 1) << "part " << i << " begins";
        const auto a = DecodeFrames(joined, kWidth, kHeight), b = DecodeFrames(In("one.mp4"), kWidth, kHeight);
        ASSERT_EQ(a.size(), static_cast<size_t>(kFrames));
        ASSERT_EQ(b.size(), static_cast<size_t>(kFrames));
        for (int t = 0; t < kFrames; ++t) EXPECT_GE(Psnr(a[t], b[t]), 35.0) << "frame " << t;

        const std::vector<float> offline = OfflineSound(song_, kFrames), heard = DecodeSound(joined);
        ASSERT_FALSE(offline.empty());
        EXPECT_NEAR(heard.size() / 48000.0, kFrames / 60.0, 2 * 1024 / 48000.0);
        EXPECT_EQ(BestLag(offline, heard, 1200), 0);
    }

    // The .mp4 files in the test's folder but the one-piece capture.
    std::vector<std::string> Videos() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().extension() == ".mp4" && entry.path().filename() != "one.mp4")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// GNU Parallel renders 5 parts as 5 processes; the join puts the sound of the whole range on them;
// the work folder goes once the video is written. The parts (9 or 10 frames) do not last whole
// milliseconds, the unit of an MP4's header: each still starts at exactly its first frame's time.
TEST_F(FarmTest, PartsJoinIntoTheOnePieceCaptureWithItsSound) {
    const Outcome farm = Farm("--parts 5 --jobs 5 --to " + std::to_string(kFrames - 1) + " joined.mp4 --" + kSize +
                              " --music song.xm");
    ASSERT_EQ(farm.exitCode, 0) << farm.err;
    EXPECT_NE(farm.err.find("(5 of 5 parts rendered by this run)"), std::string::npos) << farm.err;
    EXPECT_EQ(std::vector<std::string>{"joined.mp4"}, Videos());
    EXPECT_FALSE(fs::exists(In(".joined.mp4.farm"))) << "the work folder is removed";
    ExpectLikeOnePiece(In("joined.mp4"), 5);
}

// The cluster of tests/slurm_cluster, started here and stopped at the end whatever happens.
class SlurmCluster {
public:
    explicit SlurmCluster(const fs::path& dir) : dir_(dir) {
        started_ = Shell(Script() + " start " + Quote(dir.string()) + " 2>&1");
    }
    ~SlurmCluster() {
        Shell(Script() + " stop " + Quote(dir_.string()));
    }
    static std::string Script() { return Quote(std::string(TUNDRA_SOURCE_DIR) + "/tests/slurm_cluster"); }
    const Outcome& started() const { return started_; }
    std::string Env() const { return "SLURM_CONF=" + Quote((dir_ / "slurm.conf").string()) + " "; }

    // The job's state once it has ended (COMPLETED, FAILED, ...), or "" after `seconds`.
    std::string WaitFor(const std::string& job, int seconds) const {
        for (int tenth = 0; tenth < 10 * seconds; ++tenth) {
            const std::string line = Shell(Env() + "scontrol show job -o " + job + " 2>/dev/null").err;
            const size_t at = line.find("JobState=");
            if (at != std::string::npos) {
                const std::string state = line.substr(at + 9, line.find(' ', at) - at - 9);
                if (state != "PENDING" && state != "RUNNING" && state != "CONFIGURING" && state != "COMPLETING")
                    return state;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }

private:
    fs::path dir_;
    Outcome started_;
};

// `scripts/farm --slurm` on a real one-node cluster (munged, slurmctld and slurmd of the test's own):
// a job array renders the parts, a job that depends on it renders the sound and joins them; the
// submission prints both ids and returns at once. Skipped, saying why, where the daemons cannot run.
TEST_F(FarmTest, SlurmJobArrayAndItsJoinOnAOneNodeCluster) {
    SlurmCluster cluster(dir_ / "cluster");
    if (cluster.started().exitCode == 77) GTEST_SKIP() << cluster.started().err;
    ASSERT_EQ(cluster.started().exitCode, 0) << cluster.started().err;

    const Outcome submit = Shell("cd " + Quote(dir_.string()) + " && " + cluster.Env() + "TUNDRA=" +
                                 Quote(TUNDRA_BINARY) + " " + kFarm + " --slurm " + SmallFarm("joined.mp4") +
                                 " 2>" + Quote(In("submit.err")));
    ASSERT_EQ(submit.exitCode, 0) << submit.err << Shell("cat " + Quote(In("submit.err"))).err;
    std::string array, join;
    std::istringstream(submit.err) >> array >> join;
    ASSERT_FALSE(array.empty() || join.empty()) << submit.err;
    EXPECT_EQ(cluster.WaitFor(join, 300), "COMPLETED")
        << Shell("cat " + Quote(In(".joined.mp4.farm")) + "/slurm-*.out 2>&1").err;
    const std::string tasks = Shell(cluster.Env() + "scontrol show job -o " + array).err;
    size_t completed = 0;
    for (size_t at = tasks.find("JobState=COMPLETED"); at != std::string::npos; at = tasks.find("JobState=", at + 1))
        completed += tasks.compare(at, 18, "JobState=COMPLETED") == 0;
    EXPECT_EQ(completed, static_cast<size_t>(kParts)) << tasks;
    EXPECT_EQ(std::vector<std::string>{"joined.mp4"}, Videos());
    ExpectLikeOnePiece(In("joined.mp4"));
}

// The join checks every part before it writes: each case below is refused with its line, exit 1,
// and no output file. A complete set joins.
TEST_F(FarmTest, JoinRefusesPartsThatDoNotHoldEveryFrameOnce) {
    const Outcome farm = Farm(SmallFarm("whole.mp4", "--keep"));
    ASSERT_EQ(farm.exitCode, 0) << farm.err;
    const std::string kept = In(".whole.mp4.farm");
    const std::string tundra = Quote(TUNDRA_BINARY);
    const struct {
        const char* name;
        std::string change;  // a shell command run in a copy of the kept work folder
        const char* says;
    } cases[] = {
        {"missing", "rm part-0001.mp4", "frames 12 to 23 are missing (part-0001.mp4)"},
        {"duplicated", "cp part-0001.mp4 part-0004.mp4", "part-0001.mp4 and part-0004.mp4 both hold frames 12 to 23"},
        {"overlapping", tundra + " --render part-0001.mp4 --from 12 --to 25 --part --quiet" + kSize,
         "part-0001.mp4 (frames 12 to 25) and part-0002.mp4 (frames 24 to 35) overlap"},
        {"out of order", "mv part-0001.mp4 x && mv part-0002.mp4 part-0001.mp4 && mv x part-0002.mp4",
         "part-0001.mp4 (frames 24 to 35) and part-0002.mp4 (frames 12 to 23) are out of order"},
        {"of another size", tundra + " --render part-0002.mp4 --from 24 --to 35 --part --quiet --size 192x96",
         "part-0002.mp4 is unlike the others: size=192x96 (the others size=160x96)"},
        {"truncated", "truncate -s $(($(stat -c %s part-0003.mp4) / 2)) part-0003.mp4",
         "part-0003.mp4 is damaged: it holds "},
        {"not a part", "ffmpeg -v error -i part-0000.mp4 -c copy -map_metadata -1 -y x.mp4 && mv x.mp4 part-0000.mp4",
         "part-0000.mp4 is not a part made by tundra --part"},
        {"a sound of other frames", tundra + " --render sound.m4a --to 40 --quiet --music ../song.xm",
         "sound.m4a is the sound of frames 0 to 40, not 0 to 47"},
        {"a sound cut short",
         "ffmpeg -v error -i sound.m4a -t 0.6 -c copy -y x.m4a && mv x.m4a sound.m4a",
         "sound.m4a lasts 0.6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string work = In("work");
        Shell("rm -rf " + Quote(work) + " && cp -a " + Quote(kept) + " " + Quote(work));
        const Outcome changed = Shell("cd " + Quote(work) + " && " + c.change + " 2>&1");
        ASSERT_EQ(changed.exitCode, 0) << changed.err;
        const Outcome join = Farm("--join work joined.mp4");
        EXPECT_EQ(join.exitCode, 1) << join.err;
        EXPECT_EQ(join.err.rfind("farm: not joined, nothing written: ", 0), 0u) << join.err;
        EXPECT_NE(join.err.find(c.says), std::string::npos) << join.err;
        EXPECT_EQ(join.err.find('\n'), join.err.size() - 1) << "one line: " << join.err;
        EXPECT_FALSE(fs::exists(In("joined.mp4")));
        EXPECT_EQ(std::vector<std::string>{"whole.mp4"}, Videos()) << "no temporary file is left";
    }
    Shell("rm -rf " + Quote(In("work")) + " && cp -a " + Quote(kept) + " " + Quote(In("work")));
    const Outcome join = Farm("--join work joined.mp4");
    EXPECT_EQ(join.exitCode, 0) << join.err;
    EXPECT_EQ(DecodeFrames(In("joined.mp4"), kWidth, kHeight), DecodeFrames(In("whole.mp4"), kWidth, kHeight));
}

// Runs a command in the background with its standard error in `log`; returns its process id.
pid_t Start(const std::string& command, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string shell = command;
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), shell.data(), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A farm that fails partway (one part's process killed outright) or is stopped (SIGTERM or SIGINT
// to the farm alone while a part is under way) keeps its finished parts and says how to go on; the
// same command again renders only the parts not finished, and the video has the frames of an
// uninterrupted run. The program the farm runs is a wrapper that kills itself rendering part 2
// while DIR/kill exists, and waits rendering part 3 while DIR/hold exists.
TEST_F(FarmTest, RerunRendersOnlyThePartsAStoppedRunLeft) {
    const std::string wrapper = In("tundra-wrapper");
    std::ofstream(wrapper) << "#!/bin/sh\n"
                              "case \"$*\" in\n"
                              "  *part-0002*) [ -e " << Quote(In("kill")) << " ] && kill -KILL $$ ;;\n"
                              "  *part-0003*) touch " << Quote(In("holding")) << "; while [ -e " << Quote(In("hold"))
                           << " ]; do sleep 0.05; done ;;\n"
                              "esac\n"
                              "exec " << Quote(TUNDRA_BINARY) << " \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    const Outcome whole = Farm(SmallFarm("whole.mp4"), wrapper);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const auto wholeFrames = DecodeFrames(In("whole.mp4"), kWidth, kHeight);

    // A part killed: the run fails, names it, and keeps the other three.
    std::ofstream(In("kill")).put('\n');
    const Outcome failed = Farm(SmallFarm("killed.mp4"), wrapper);
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_NE(failed.err.find("farm: 1 of 4 parts failed (part-0002.mp4); the finished parts are kept in "),
              std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("run the same command again to render the rest"), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(In("killed.mp4")));
    fs::remove(In("kill"));
    const Outcome resumed = Farm(SmallFarm("killed.mp4"), wrapper);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("farm: 1 of 4 parts of frames 0 to 47 to render (3 done before)"), std::string::npos)
        << resumed.err;
    EXPECT_NE(resumed.err.find("(1 of 4 parts rendered by this run)"), std::string::npos) << resumed.err;
    EXPECT_TRUE(DecodeFrames(In("killed.mp4"), kWidth, kHeight) == wholeFrames);

    // Stopped by a signal to the farm alone while part 3 is under way.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        fs::remove(In("holding"));
        std::ofstream(In("hold")).put('\n');
        const std::string log = In("stopped.log");
        const pid_t farm = Start("cd " + Quote(dir_.string()) + " && exec env TUNDRA=" + Quote(wrapper) + " " + kFarm +
                                     " --jobs 4 " + SmallFarm("stopped.mp4"),
                                 log);
        ASSERT_GT(farm, 0);
        bool ready = false;
        for (int tenth = 0; tenth < 1200 && !ready; ++tenth) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ready = fs::exists(In("holding"));
            for (const char* part : {"part-0000.mp4", "part-0001.mp4", "part-0002.mp4"})
                ready = ready && fs::exists(dir_ / ".stopped.mp4.farm" / part);
        }
        EXPECT_TRUE(ready);
        kill(farm, signal);
        int status = 0;
        waitpid(farm, &status, 0);
        fs::remove(In("hold"));
        const std::string err = Shell("cat " + Quote(log)).err;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << err;
        EXPECT_NE(err.find(std::string("farm: stopped by ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                           "; 3 of 4 parts done; the finished parts are kept in "),
                  std::string::npos) << err;
        EXPECT_FALSE(fs::exists(In("stopped.mp4")));
        const Outcome again = Farm(SmallFarm("stopped.mp4"), wrapper);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_NE(again.err.find("(1 of 4 parts rendered by this run)"), std::string::npos) << again.err;
        EXPECT_TRUE(DecodeFrames(In("stopped.mp4"), kWidth, kHeight) == wholeFrames);
        fs::remove(In("stopped.mp4"));
    }
}

// The farm's numbers are decimal whatever their leading zeros; what it cannot do is refused with
// one line and exit 2 before any work, as are options after `--` that would change the parts.
TEST_F(FarmTest, CommandLineNumbersAreDecimalAndBadOnesAreRefused) {
    const struct {
        const char* arguments;
        int exitCode;
        const char* says;  // the whole of standard output and error
    } cases[] = {
        {"--range 010 64", 0, "1707 1877\n"},
        {"--range 08 10", 0, "8744 9836\n"},
        {"--range 0 1 --from 010 --to 0020", 0, "10 20\n"},
        {"--range 0", 2, "farm: --range needs I and N, part I (0 to N-1) of N\n"},
        {"--range 0 0", 2, "farm: --parts needs a whole number from 1\n"},
        {"--range 4 4", 2, "farm: --range needs I from 0 to N-1\n"},
        {"--range 0 1 --from 0x10", 2, "farm: --from needs a frame from 0 to 10929, not '0x10'\n"},
        {"--range 0 1 --to 10930", 2, "farm: --from and --to need frames from 0 to 10929, --from first\n"},
        {"--join missing out.mp4", 2, "farm: no folder 'missing'\n"},
        {"--join", 2, "farm: --join needs DIR and OUT\n"},
        {"--parts 2 --to 119 o.mp4 -- --from 5", 2,
         "farm: '--from' after -- would change the parts' frames: give it before --\n"},
        {"o.mp4 -- --mute --to 3", 2, "farm: '--to' after -- would change the parts' frames: give it before --\n"},
        {"o.mp4 -- --render x.mp4", 2, "farm: '--render' after --: the farm names what each tundra renders\n"},
        {"o.mp4 -- --part", 2, "farm: '--part' after --: the farm names what each tundra renders\n"},
        {"--slurm=--array=1-3 o.mp4", 2, "farm: '--array=1-3' in --slurm: the farm sets it\n"},
        {"o.png", 2, "farm: the output ends in .mp4 or .mkv\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome o = Farm(c.arguments);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_EQ(o.err, c.says);
    }
    EXPECT_EQ(Videos(), std::vector<std::string>{});
}

}  // namespace
