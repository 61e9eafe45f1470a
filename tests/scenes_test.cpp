// The five scenes, frame by frame, through the null device (its trace): the start-up tables, and for
// every drawn slot its instance offset, colour, transform and mesh, in the order they reach the
// device. Expected values are worked out by hand or in double precision here, independent of
// the scenes' own float arithmetic. The show starts up once per program, headless.
#include "show_fixture.h"

#include "gfx/camera.h"
#include "gfx/mesh_set.h"
#include "scenes/scene_data.h"
#include "scenes/scenes.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = 0.017453292;  // the show's conversion factor, not pi/180

// ---- the trace, read back into slots ----

// One drawn slot: what came between one instance-offset upload (c5) and the next.
struct Slot {
    std::string steps;  // O offset, C colour, T transform (c0..c3), D draw, in arrival order
    float offset[4] = {};
    float colour[4] = {};
    float transform[16] = {};  // registers c0, c1, c2, c3: the columns of the clip matrix
    std::string mesh;          // "sphere", "box 3", "glyph 12"; empty when nothing was drawn
    bool blended = false;      // D3DRS_ALPHABLENDENABLE at the draw
};

struct SceneCalls {
    std::vector<std::string> renderStates;  // SetRenderState lines
    int sharedTransforms = 0;               // transform uploads before the first slot
    float sharedTransform[16] = {};
    std::vector<Slot> slots;

    int Draws(const std::string& prefix) const {
        int n = 0;
        for (const Slot& s : slots)
            if (!s.mesh.empty() && s.mesh.compare(0, prefix.size(), prefix) == 0) ++n;
        return n;
    }
};

class Recorder final : public TraceSink {
public:
    void Line(const char* text, size_t length) override {
        lines.emplace_back(text, length);
        blended.push_back(TestDevice()->State().renderState[D3DRS_ALPHABLENDENABLE] != FALSE);
    }
    std::vector<std::string> lines;
    std::vector<bool> blended;
};

void ReadFloats(std::istringstream& in, float* out, int n) {
    for (int i = 0; i < n; ++i) in >> out[i];
}

// Reads lines [begin, end) of a recording as the calls of scene routines.
SceneCalls ParseScene(const Recorder& r, size_t begin, size_t end) {
    SceneCalls calls;
    for (size_t i = begin; i < end; ++i) {
        std::istringstream in(r.lines[i]);
        std::string op;
        in >> op;
        if (op == "SetRenderState") {
            if (calls.slots.empty()) calls.renderStates.push_back(r.lines[i]);
        } else if (op == "SetVertexShaderConstantF") {
            unsigned start = 0, count = 0;
            in >> start >> count;
            if (start == 5 && count == 1) {
                calls.slots.emplace_back();
                calls.slots.back().steps = "O";
                ReadFloats(in, calls.slots.back().offset, 4);
            } else if (start == 0 && count == 4) {
                if (calls.slots.empty()) {
                    ++calls.sharedTransforms;
                    ReadFloats(in, calls.sharedTransform, 16);
                } else {
                    calls.slots.back().steps += 'T';
                    ReadFloats(in, calls.slots.back().transform, 16);
                }
            }
        } else if (op == "SetPixelShaderConstantF" && !calls.slots.empty()) {
            calls.slots.back().steps += 'C';
            in.ignore(5);  // " 0 1 "
            ReadFloats(in, calls.slots.back().colour, 4);
        } else if (op == "DrawSubset") {
            if (calls.slots.empty()) {
                ADD_FAILURE() << "draw before any instance offset: " << r.lines[i];
                continue;
            }
            calls.slots.back().steps += 'D';
            calls.slots.back().mesh = r.lines[i].substr(op.size() + 1);
            calls.slots.back().blended = r.blended[i];
        }
    }
    return calls;
}

bool EndsSceneSection(const std::string& line) {
    for (const char* op : {"SetPixelShader ", "SetSamplerState ", "SetFVF ", "SetRenderTarget ", "EndScene"})
        if (line.rfind(op, 0) == 0) return true;
    return false;
}

// Runs RenderFrame at clock t and returns the calls of its scene section: after the scene pixel
// shader is bound, up to the first call of the glow chain other than a render state.
SceneCalls RenderSceneFrame(float t) {
    Recorder r;
    TestDevice()->SetTraceSink(&r);
    TestState().frameTime = t;
    RenderShowFrame();
    TestDevice()->SetTraceSink(nullptr);
    size_t begin = 0;
    while (begin < r.lines.size() && r.lines[begin].rfind("SetPixelShader ", 0) != 0) ++begin;
    size_t end = begin + 1;
    while (end < r.lines.size() && !EndsSceneSection(r.lines[end])) ++end;
    EXPECT_LT(end, r.lines.size()) << "no glow chain after the scene at t = " << t;
    return ParseScene(r, begin + 1, std::min(end, r.lines.size()));
}

// Runs frames [from, to] without recording.
void RenderFrames(float from, float to) {
    for (float t = from; t <= to; t = t + 1.0f) {
        TestState().frameTime = t;
        RenderShowFrame();
    }
}

SceneCalls Record(const std::function<void()>& calls) {
    Recorder r;
    TestDevice()->SetTraceSink(&r);
    calls();
    TestDevice()->SetTraceSink(nullptr);
    return ParseScene(r, 0, r.lines.size());
}

std::string GlyphMeshName(const char* cell) {
    const int j = FindGlyph(cell);
    return j < 0 ? std::string() : "glyph " + std::to_string(j);
}

// ---- reference matrices, in double precision ----

struct Mat {
    double m[4][4] = {};
};

Mat Multiply(const Mat& a, const Mat& b) {
    Mat r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Roll about z first, then pitch about x, then yaw about y; row vectors.
Mat YawPitchRoll(double yaw, double pitch, double roll) {
    const double sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    const double sr = std::sin(roll), cr = std::cos(roll);
    Mat r;
    r.m[0][0] = sr * sp * sy + cr * cy; r.m[0][1] = sr * cp; r.m[0][2] = sr * sp * cy - cr * sy;
    r.m[1][0] = cr * sp * sy - sr * cy; r.m[1][1] = cr * cp; r.m[1][2] = cr * sp * cy + sr * sy;
    r.m[2][0] = cp * sy;                r.m[2][1] = -sp;     r.m[2][2] = cp * cy;
    r.m[3][3] = 1.0;
    return r;
}

Mat LookAt(const double eye[3], const double at[3], const double up[3]) {
    auto normalise = [](double v[3]) {
        const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) v[i] /= n;
    };
    auto cross = [](const double a[3], const double b[3], double out[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    double z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    normalise(z);
    double x[3], y[3];
    cross(up, z, x);
    normalise(x);
    cross(z, x, y);
    Mat v;
    for (int i = 0; i < 3; ++i) {
        v.m[i][0] = x[i];
        v.m[i][1] = y[i];
        v.m[i][2] = z[i];
    }
    auto dot = [&](const double a[3]) { return a[0] * eye[0] + a[1] * eye[1] + a[2] * eye[2]; };
    v.m[3][0] = -dot(x);
    v.m[3][1] = -dot(y);
    v.m[3][2] = -dot(z);
    v.m[3][3] = 1.0;
    return v;
}

// Field of view pi/4, aspect 1, near 0.1, far 1024.
Mat Projection() {
    Mat p;
    p.m[0][0] = p.m[1][1] = 1.0 / std::tan(kPi / 8.0);
    p.m[2][2] = 1024.0 / (1024.0 - 0.1);
    p.m[2][3] = 1.0;
    p.m[3][2] = -0.1 * 1024.0 / (1024.0 - 0.1);
    return p;
}

Mat FixedView() {
    const double eye[3] = {0, 0, 0.8}, at[3] = {0, 0, -20}, up[3] = {0, 1, 0};
    return LookAt(eye, at, up);
}

// c0..c3 as the device receives them: the columns of world · view · projection.
void ExpectTransform(const float* actual, const Mat& world, const Mat& view, double tolerance, const char* what) {
    const Mat clip = Multiply(Multiply(world, view), Projection());
    for (int reg = 0; reg < 4; ++reg)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(actual[reg * 4 + k], clip.m[k][reg], tolerance) << what << ": c" << reg << "[" << k << "]";
}

// Clip w of the glyph's origin: the glyph is in front of the camera when it is positive.
double GlyphClipW(const Slot& s) { return s.transform[15] + s.offset[2]; }

// The glyph's origin lies in front of the camera and inside the screen.
bool GlyphOnScreen(const Slot& s) {
    const double w = GlyphClipW(s);
    return w > 0.0 && std::fabs(s.transform[3] + s.offset[0]) <= w && std::fabs(s.transform[7] + s.offset[1]) <= w;
}

// Signed screen area (y up) of the image of a small square of the glyph's own x-y plane at its
// origin: positive when the glyph reads as written, negative when mirrored. For glyphs in front.
double GlyphHandedness(const Slot& s) {
    auto project = [&](double x, double y, double out[2]) {
        double clip[4];
        for (int k = 0; k < 4; ++k) clip[k] = s.transform[k * 4 + 0] * x + s.transform[k * 4 + 1] * y + s.transform[k * 4 + 3];
        clip[0] += s.offset[0];
        clip[1] += s.offset[1];
        clip[3] += s.offset[2];
        out[0] = clip[0] / clip[3];
        out[1] = clip[1] / clip[3];
    };
    double o[2], px[2], py[2];
    project(0, 0, o);
    project(0.1, 0, px);
    project(0, 0.1, py);
    return (px[0] - o[0]) * (py[1] - o[1]) - (px[1] - o[1]) * (py[0] - o[0]);
}

// Palette colours by entry, as decimals.
const float kPaletteRgb[12][3] = {
    {0.35f, 0.21f, 0.21f}, {0.35f, 0.28f, 0.21f}, {0.35f, 0.35f, 0.21f}, {0.28f, 0.35f, 0.21f},
    {0.21f, 0.35f, 0.21f}, {0.21f, 0.35f, 0.28f}, {0.21f, 0.35f, 0.35f}, {0.21f, 0.28f, 0.35f},
    {0.21f, 0.21f, 0.35f}, {0.28f, 0.21f, 0.35f}, {0.35f, 0.21f, 0.35f}, {0.35f, 0.21f, 0.28f}};

void ExpectPaletteColour(const Slot& s, int entry, float alpha, const char* what) {
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(s.colour[c], kPaletteRgb[entry][c]) << what << " channel " << c;
    EXPECT_FLOAT_EQ(s.colour[3], alpha) << what;
}

void ExpectNear3(const float* actual, double x, double y, double z, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual[0], x, tolerance) << what << " x";
    EXPECT_NEAR(actual[1], y, tolerance) << what << " y";
    EXPECT_NEAR(actual[2], z, tolerance) << what << " z";
}

// Every test starts from the show's state before frame 0 (the fixed camera among it).
class Scenes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartShowOnce(D3DBackendKind::Null); }
    void SetUp() override { TestPlayer().RestartShow(); }
};

// ---- start-up tables ----

TEST_F(Scenes, StartUpTablesTakeTheirSeedsUnsigned) {
    const struct {
        int index;
        double value;
    } offsets[] = {{0, 3.4505}, {1, 3.8056}, {2, -3.5181}, {3, 4.3226}, {4, -2.0467}};
    for (const auto& o : offsets) EXPECT_NEAR(TestAssets().cloudOffsets[o.index], o.value, 1e-4) << "offset " << o.index;
    EXPECT_EQ(TestAssets().cloudOffsets[6761], -5.0f);
    for (float offset : TestAssets().cloudOffsets) {
        ASSERT_GE(offset, -5.0f);
        ASSERT_LE(offset, 4.99991f);
    }

    EXPECT_EQ(TestAssets().spiralJitter[0], 29.0f);
    EXPECT_EQ(TestAssets().spiralJitter[1], 26.0f);
    EXPECT_EQ(TestAssets().spiralJitter[2], 59.0f);
    for (float jitter : TestAssets().spiralJitter) {
        ASSERT_EQ(jitter, std::floor(jitter));
        ASSERT_GE(jitter, 0.0f);
        ASSERT_LE(jitter, 89.0f);
    }
}

// ---- vortex ----

TEST_F(Scenes, VortexRespawnsEveryParticleOnItsFirstFrame) {
    const SceneCalls f0 = RenderSceneFrame(0.0f);
    const struct {
        int index;
        float radius, depth, speed, spin;
    } respawned[] = {{0, 2.41f, 467.0f, 0.1917f, -0.3709f}, {1, 43.0f, 569.0f, 0.1612f, -0.3099f}};
    for (const auto& r : respawned) {
        const Particle& p = TestState().vortex.particles[r.index];
        EXPECT_FLOAT_EQ(p.radius, r.radius) << "particle " << r.index;
        EXPECT_EQ(p.depth, r.depth) << "particle " << r.index;
        EXPECT_FLOAT_EQ(p.speed, r.speed) << "particle " << r.index;
        EXPECT_FLOAT_EQ(p.spin, r.spin) << "particle " << r.index;
        // Drawn from the zero path it had before, at its new depth.
        ExpectNear3(f0.slots[r.index].offset, 0.0, 0.0, r.depth, 0.0, "first frame sphere");
    }
    for (const Particle& p : TestState().vortex.particles) {
        ASSERT_GE(p.depth, 300.0f);
        ASSERT_LE(p.depth, 599.0f);
        ASSERT_LT(p.spin, 0.0f);
    }

    // One shared transform: three full turns and a pulse of 1 leave the fixed camera's matrix.
    EXPECT_EQ(f0.sharedTransforms, 1);
    const float camera[16] = {-2.41421f, 0, 0, 0, 0, 2.41421f, 0, 0, 0, 0, -1.00010f, 0.70007f, 0, 0, -1, 0.8f};
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(f0.sharedTransform[k], camera[k], 1e-4) << "c" << k / 4 << "[" << k % 4 << "]";

    ASSERT_EQ(f0.slots.size(), 8060u);
    EXPECT_EQ(f0.Draws("sphere"), 8000);
    EXPECT_EQ(f0.Draws("glyph"), 50);
    for (int j = 0; j < 8000; ++j) {
        ASSERT_EQ(f0.slots[j].steps, "OCD") << "sphere " << j;
        ASSERT_EQ(f0.slots[j].mesh, "sphere");
        ASSERT_EQ(f0.slots[j].colour[3], 0.0f) << "the opening frame is fully transparent";
        ASSERT_TRUE(f0.slots[j].blended);
    }

    // The ring: 60 slots, each with its own transform; the 10 blanks draw nothing.
    const double ring[][3] = {{0, 0.0, 3.0}, {1, 1.624974, 2.974494}, {59, -1.882744, -0.676883}};
    for (const auto& r : ring) {
        const int i = static_cast<int>(r[0]);
        ExpectNear3(f0.slots[8000 + i].offset, r[1], r[2], -1.45 - i, 1e-4, "ring glyph " + std::to_string(i));
    }
    for (int i = 0; i < 60; ++i) {
        const Slot& s = f0.slots[8000 + i];
        const std::string mesh = GlyphMeshName(g_ringText[i]);
        EXPECT_EQ(s.steps, mesh.empty() ? "OCT" : "OCTD") << "ring cell " << i;
        EXPECT_EQ(s.mesh, mesh) << "ring cell " << i;
        EXPECT_NEAR(s.colour[0], 0.377, 1e-5);
        EXPECT_NEAR(s.colour[1], 0.49487, 1e-5);
        EXPECT_NEAR(s.colour[2], 0.30433, 1e-5);
        EXPECT_EQ(s.colour[3], 0.0f);
        EXPECT_LT(GlyphClipW(s), 0.0) << "ring glyph " << i << " starts behind the camera";
        // Yaw pi, roll 16 i degrees at t = 0.
        ExpectTransform(s.transform, YawPitchRoll(kPi, 0.0, 16.0 * i * kDegree), FixedView(), 1e-4, "ring glyph");
    }

    const SceneCalls f1 = RenderSceneFrame(1.0f);
    EXPECT_NEAR(TestState().vortex.particles[0].depth, 466.80829, 1e-4);
    ExpectNear3(f1.slots[0].offset, -0.11259, 9.10602, 466.80829, 1e-4, "particle 0 at t = 1");
    const float alpha = TestState().vortex.particleAlpha;
    EXPECT_NEAR(alpha, 1.0 / 15000.0, 1e-9);
    // The cursor runs through entries 1..11, then 0: particles 10, 11, 12 use 11, 0, 1.
    const int entries[][2] = {{0, 1}, {9, 10}, {10, 11}, {11, 0}, {12, 1}, {7999, 8}};
    for (const auto& e : entries) ExpectPaletteColour(f1.slots[e[0]], e[1], alpha, "particle colour");
    EXPECT_EQ(TestState().palette[11][3], alpha);
    EXPECT_NEAR(f1.slots[8000 + 7].offset[2], -1.4 - 7, 1e-4);

    // Later the ring comes through the camera, glyph after glyph, reading as written.
    TestState().frameTime = 300.0f;
    TestState().vortex.ringPhase = 13.5f;
    const SceneCalls later = Record([] { DrawTextRing(TestFrame()); });
    int inFront = 0;
    for (const Slot& s : later.slots) {
        if (s.mesh.empty() || !GlyphOnScreen(s)) continue;
        ++inFront;
        EXPECT_GT(GlyphHandedness(s), 0.0) << s.mesh << " is mirrored";
    }
    EXPECT_GE(inFront, 5);
}

TEST_F(Scenes, VortexParticleArrivingAtZeroRespawnsFromItsOldPath) {
    for (Particle& p : TestState().vortex.particles) p = Particle{0, 0, 1000.0f, 0.0f, 1.0f, -0.5f};
    TestState().vortex.particles[5] = Particle{0, 0, 0.5f, 0.5f, 10.0f, -0.5f};
    TestState().rand15State = 1;
    TestState().frameTime = 0.0f;
    UpdateParticles(TestFrame());
    const Particle& p = TestState().vortex.particles[5];
    EXPECT_EQ(p.depth, 467.0f);
    EXPECT_FLOAT_EQ(p.radius, 2.41f);
    // x and y from radius 10, depth 0 (scale 2/3), phase 5 * -0.5 / 30 + 2 pi.
    EXPECT_NEAR(p.x, std::sin(-1.0 / 12.0) * 10.0 * 2.0 / 3.0, 1e-5);
    EXPECT_NEAR(p.y, std::cos(-1.0 / 12.0) * 10.0 * 2.0 / 3.0, 1e-5);
    EXPECT_EQ(TestState().vortex.particles[4].depth, 1000.0f);
    EXPECT_EQ(TestState().rand15State, 1u * 214013u * 214013u * 214013u + 2531011u * 214013u * 214013u + 2531011u * 214013u + 2531011u)
        << "exactly one particle respawned";
}

TEST_F(Scenes, VortexPulseScalesTheWholeWorldMatrix) {
    // Scaling every element, _44 included, scales clip w: c3.w is 0.8 times the pulse.
    for (float t : {25.0f, 100.0f, 2159.0f}) {
        TestState().frameTime = t;
        const SceneCalls calls = Record([] { SetVortexTransform(TestFrame()); });
        ASSERT_EQ(calls.sharedTransforms, 1);
        EXPECT_NEAR(calls.sharedTransform[15], 0.8 * (std::cos(t / 8.0) * 0.1 + 0.9), 2e-6) << "t = " << t;
    }
}

// ---- cube cloud ----

TEST_F(Scenes, CubeCloudFirstFrame) {
    const SceneCalls f = RenderSceneFrame(2160.0f);
    ASSERT_EQ(f.slots.size(), 10000u);
    EXPECT_EQ(f.Draws("box "), 10000);
    EXPECT_EQ(f.sharedTransforms, 1);
    ExpectTransform(f.sharedTransform, YawPitchRoll(51.1633, 51.0631, 49.0847), FixedView(), 1e-3, "cloud");

    ExpectNear3(f.slots[0].offset, 0.96554, -3.67940, 9.44216, 1e-4, "box 0");
    const struct {
        int box;
        const char* mesh;
        int entry;
    } boxes[] = {{0, "box 0", 0}, {199, "box 0", 1}, {200, "box 1", 2}, {9999, "box 49", 0}};
    for (const auto& b : boxes) {
        EXPECT_EQ(f.slots[b.box].mesh, b.mesh) << "box " << b.box;
        ExpectPaletteColour(f.slots[b.box], b.entry, 1.0f, "box colour");
    }
    for (const Slot& s : f.slots) {
        ASSERT_EQ(s.steps, "OCD");
        ASSERT_GE(s.offset[2], 0.0f);
        ASSERT_LE(s.offset[2], 200.0f);
    }
}

// ---- text spiral ----

TEST_F(Scenes, TextSpiralFirstFramesAreOpaqueAndReadable) {
    const SceneCalls f = RenderSceneFrame(3960.0f);
    EXPECT_TRUE(f.renderStates.empty()) << "the spiral sets no render state";
    EXPECT_EQ(f.sharedTransforms, 0);
    ASSERT_EQ(f.slots.size(), 100u);
    EXPECT_EQ(f.Draws("glyph"), 77);  // 22 spaces and the final null cell draw nothing

    const double pitch = -0.791818 * kDegree;
    int onScreen = 0;
    for (int i = 0; i < 100; ++i) {
        const Slot& s = f.slots[i];
        const std::string mesh = GlyphMeshName(g_spiralText[i]);
        ASSERT_EQ(s.steps, mesh.empty() ? "OCT" : "OCTD") << "cell " << i;
        ASSERT_EQ(s.mesh, mesh) << "cell " << i;
        EXPECT_NEAR(s.offset[0], 7.95 + 1.2 * i, 1e-4) << "cell " << i;
        EXPECT_NEAR(s.offset[2], 3.996248, 1e-5);
        EXPECT_NEAR(s.colour[0], 0.229160, 1e-5);
        EXPECT_NEAR(s.colour[1], 0.487373, 1e-5);
        EXPECT_NEAR(s.colour[2], 0.274079, 1e-5);
        EXPECT_EQ(s.colour[3], 1.0f);
        if (!mesh.empty()) {
            EXPECT_FALSE(s.blended) << "cell " << i << " blended";
        }
        if (!mesh.empty() && GlyphOnScreen(s)) {
            ++onScreen;
            EXPECT_GT(GlyphHandedness(s), 0.0) << "cell " << i << " is mirrored";
        }
        // Spin 8 i + 5 t + jitter degrees, never reduced to a range.
        const double roll = (8.0 * i + 19800.0 + TestAssets().spiralJitter[i]) * kDegree;
        ExpectTransform(s.transform, YawPitchRoll(kPi, pitch, roll), FixedView(), 1e-3, "spiral glyph");
    }
    EXPECT_NEAR(f.slots[0].offset[1], -0.211849, 1e-4);

    const SceneCalls next = RenderSceneFrame(3961.0f);
    EXPECT_NEAR(next.slots[0].offset[0], 7.9, 1e-5);
    EXPECT_NEAR(next.slots[99].offset[0], 7.9 + 1.2 * 99, 1e-4);

    // The line enters from the right; once on screen, its glyphs read as written.
    TestState().frameTime = 4300.0f;
    TestState().textSpiral.spiralPhase = -9.0f;
    for (const Slot& s : Record([] { DrawTextSpiral(TestFrame()); }).slots) {
        if (s.mesh.empty() || !GlyphOnScreen(s)) continue;
        ++onScreen;
        EXPECT_GT(GlyphHandedness(s), 0.0) << s.mesh << " is mirrored";
    }
    EXPECT_GE(onScreen, 3);
}

// ---- cube sea ----

TEST_F(Scenes, CubeSeaDrawsItsSheetFromTheFarCorner) {
    const SceneCalls f = RenderSceneFrame(6540.0f);
    ASSERT_EQ(f.slots.size(), 10201u);
    EXPECT_EQ(f.Draws("cube"), 10201);
    EXPECT_EQ(f.sharedTransforms, 1);
    ExpectTransform(f.sharedTransform, YawPitchRoll(-6540.0 * kDegree, 6540.0 * kDegree, -6540.0 * kDegree),
                    FixedView(), 1e-3, "sea");

    auto slot = [&](int i, int j) -> const Slot& { return f.slots[(100 - i) * 101 + (100 - j)]; };
    ExpectNear3(slot(100, 100).offset, -98.920436, 40.022854, 12.824444, 5e-3, "cube (100, 100)");
    ExpectNear3(slot(37, 55).offset, -9.493810, -22.977146, 12.824444, 5e-3, "cube (37, 55)");
    const int entries[][2] = {{100, 0}, {99, 9}, {55, 5}, {10, 0}, {9, 9}, {0, 0}};
    for (const auto& e : entries) ExpectPaletteColour(slot(42, e[0]), e[1], 0.3f, "sea colour");
    for (int n = 0; n < 10201; ++n) {
        const Slot& s = f.slots[n];
        ASSERT_EQ(s.steps, "OCD");
        ASSERT_EQ(s.offset[2], f.slots[0].offset[2]) << "z is one value per frame";
        ASSERT_EQ(s.offset[1], f.slots[n - n % 101].offset[1]) << "y is one value per row";
    }
}

// ---- greetings ----

TEST_F(Scenes, GreetingsRowsAndFadeOverTheWholeWindow) {
    RenderFrames(8339.0f, 8339.0f);  // the cube sea leaves palette alpha 0.3

    const struct {
        float t;
        int row;  // -1: none selected yet
        float glyphAlpha, cubeAlpha;
    } frames[] = {
        {8340.0f, -1, 1.0f, 0.3f},       {8399.0f, -1, 1.0f, 1.0f},       {8400.0f, 0, 1.0f, 1.0f},
        {8584.0f, 0, 1.0f, 1.0f},        {8585.0f, 1, 1.0f, 1.0f},        {9930.0f, 8, 1.0f, 1.0f},
        {9931.0f, 8, 0.999f, 0.999f},    {10805.0f, 13, 0.125f, 0.125f},  {10929.0f, 13, 0.00100932f, 0.00100932f},
    };
    float previous = 8339.0f;
    int onScreen = 0;  // glyphs whose handedness could be checked
    for (const auto& fr : frames) {
        RenderFrames(previous + 1.0f, fr.t - 1.0f);
        previous = fr.t;
        const SceneCalls f = RenderSceneFrame(fr.t);
        const std::string at = "t = " + std::to_string(static_cast<int>(fr.t));
        ASSERT_EQ(f.slots.size(), 33u) << at;
        EXPECT_EQ(TestState().greetings.greetRow, fr.row) << at;
        EXPECT_EQ(f.sharedTransforms, 1) << at;
        const double tolerance = fr.t == 10805.0f ? 1e-3 : 1e-7;  // 10805: 1 - 0.875, as accumulated
        const double depth = 4.8 * std::cos(fr.t / 30.0) + 4.8;

        // The circling camera, and the one transform every slot of the frame shares.
        const double eye[3] = {0.7853982 * std::cos(fr.t / 30.0), 0.7853982 * std::sin(fr.t / 30.0), 0.5};
        const double origin[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        ExpectTransform(f.sharedTransform, YawPitchRoll(kPi, 0, 0), LookAt(eye, origin, up), 1e-4, at.c_str());

        for (int k = 0; k < 11; ++k) {
            const Slot& cube = f.slots[k];
            EXPECT_EQ(cube.steps, "OCD") << at;
            EXPECT_EQ(cube.mesh, "cube");
            ExpectNear3(cube.offset, 10 - 2 * k, 0.0, depth, 1e-4, at + " cube");
            ExpectPaletteColour(cube, 10 - k, cube.colour[3], "cube colour");
            EXPECT_NEAR(cube.colour[3], fr.cubeAlpha, tolerance) << at;
        }
        for (int i = 0; i < 11; ++i) {
            const Slot& heading = f.slots[11 + i];
            const Slot& row = f.slots[22 + i];
            EXPECT_EQ(heading.steps, "OCTD") << at << " heading " << i;
            EXPECT_EQ(heading.mesh, GlyphMeshName(g_greetHeading[i]));
            const std::string rowMesh = fr.row < 0 ? std::string() : GlyphMeshName(g_greetRows[fr.row][i]);
            EXPECT_EQ(row.steps, rowMesh.empty() ? "OCT" : "OCTD") << at << " row cell " << i;
            EXPECT_EQ(row.mesh, rowMesh) << at << " row cell " << i;
            for (const Slot* s : {&heading, &row}) {
                EXPECT_NEAR(s->offset[0], 2 * i - 10.5, 1e-6);
                EXPECT_NEAR(s->offset[2], depth, 1e-4);
                EXPECT_NEAR(s->colour[3], fr.glyphAlpha, tolerance) << at;
                for (int k = 0; k < 16; ++k) ASSERT_EQ(s->transform[k], f.sharedTransform[k]);
                if (!s->mesh.empty() && GlyphOnScreen(*s)) {
                    ++onScreen;
                    EXPECT_GT(GlyphHandedness(*s), 0.0) << at << " glyph " << i << " mirrored";
                }
            }
            EXPECT_GE(heading.offset[1], 0.5f);
            EXPECT_LE(row.offset[1], -1.5f);
        }
        EXPECT_EQ(f.slots[11].mesh, "glyph 63");  // the degree sign at both ends
        EXPECT_EQ(f.slots[21].mesh, "glyph 63");

        if (fr.t == 8400.0f) {
            EXPECT_NEAR(f.slots[11].offset[1], 2.131912, 1e-4);
            EXPECT_NEAR(f.slots[22 + 3].offset[1], -2.736520, 1e-4);
            ExpectNear3(f.slots[11].colour, 0.111705, 0.403616, 0.179200, 1e-5, "heading colour");
            ExpectNear3(f.slots[22].colour, 0.282340, 0.403616, 0.198436, 1e-5, "row colour");
        }
    }
    EXPECT_GE(onScreen, 20);
}

}  // namespace
