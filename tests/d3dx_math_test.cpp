// The D3DX matrix functions against the published test vectors and hand-computed products, and
// the fixed camera's constants c0..c4 against the values worked out by hand from its parameters.
#include "gfx/camera.h"
#include "gfx/device.h"
#include "platform/d3d/backend.h"
#include "platform/d3dx/d3dx9.h"
#include "mesh_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Distance in units in the last place between two floats of the same sign (or zero).
int64_t UlpDistance(float a, float b) {
    // Maps a float's bit pattern to an integer that grows with the float's value, so that
    // neighbouring floats differ by one. A negative pattern i becomes INT32_MIN - i, so -0.0f
    // (bits equal to INT32_MIN) maps to 0, the same key as +0.0f. For example, 1.0f (0x3F800000)
    // and the next float up (0x3F800001) are one apart.
    auto key = [](float f) {
        int32_t i;
        std::memcpy(&i, &f, sizeof i);
        return i < 0 ? static_cast<int64_t>(INT32_MIN) - i : static_cast<int64_t>(i);
    };
    // The keys are widened to int64_t before subtracting, so the difference of two 32-bit keys
    // cannot overflow.
    return std::llabs(key(a) - key(b));
}

// Fails each of the sixteen entries separately, naming the row and column, when it is more than
// ulps away from the expected value.
void ExpectMatrixUlps(const D3DXMATRIX& m, const float (&expected)[4][4], int ulps, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_LE(UlpDistance(m.m[r][c], expected[r][c]), ulps)
                << what << " m[" << r << "][" << c << "] = " << m.m[r][c] << ", expected " << expected[r][c];
}

// p · M for a row vector p = (x, y, z, 1).
void Transform(const D3DXMATRIX& m, float x, float y, float z, float out[4]) {
    // Row-vector convention: component c is the dot product of (x, y, z, 1) with column c, so the
    // fourth row adds in as a translation.
    for (int c = 0; c < 4; ++c) out[c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
}

TEST(D3DXMatrix, PublishedTestVectors) {
    D3DXMATRIX m;
    const float s3 = 0.866025403784f;  // √3 / 2
    const float rotationY[4][4] = {{0.5f, 0, -s3, 0}, {0, 1, 0, 0}, {s3, 0, 0.5f, 0}, {0, 0, 0, 1}};
    // The expected matrix has cos in _11 and _33, -sin in _13 and +sin in _31, the left-handed
    // layout. Only one ulp is allowed.
    ExpectMatrixUlps(*D3DXMatrixRotationY(&m, 3.14159265f / 3.0f), rotationY, 1, "RotationY(pi/3)");

    const float pi = 3.14159265f;
    const float yawPitchRoll[4][4] = {{0.88877726f, 0.091874748f, -0.44903678f, 0},
                                      {0.35171318f, 0.49148652f, 0.79670501f, 0},
                                      {0.29389259f, -0.86602545f, 0.40450847f, 0},
                                      {0, 0, 0, 1}};
    // This case allows 64 ulps, the widest tolerance in this test.
    ExpectMatrixUlps(*D3DXMatrixRotationYawPitchRoll(&m, pi / 5.0f, pi / 3.0f, pi / 17.0f), yawPitchRoll, 64,
                     "YawPitchRoll(pi/5, pi/3, pi/17)");

    const D3DXVECTOR3 eye(8.0f, -5.0f, 5.75f), at(-2.0f, 13.0f, -9.0f), up(1.0f, -3.0f, 7.0f);
    const float lookAt[4][4] = {{-0.82246518f, -0.40948939f, -0.39480308f, 0},
                                {-0.55585691f, 0.43128574f, 0.71064550f, 0},
                                {-0.12072885f, 0.80393475f, -0.58233452f, 0},
                                {4.4946337f, 0.80971903f, 10.060076f, 1}};
    // The fourth row holds the negated dot products of eye with each axis column. For column 0:
    // -(8 · -0.82247 + -5 · -0.55586 + 5.75 · -0.12073) = 4.49463.
    ExpectMatrixUlps(*D3DXMatrixLookAtLH(&m, &eye, &at, &up), lookAt, 32, "LookAtLH");

    const float perspective[4][4] = {{13.288858f, 0, 0, 0}, {0, 9.9666444f, 0, 0}, {0, 0, 0.78378378f, 1},
                                     {0, 0, 1.8810811f, 0}};
    // A negative near plane is accepted as given. yScale = cot(0.1) = 9.96664 and xScale = 9.96664
    // / 0.75 = 13.28886. _33 = 8.7 / (8.7 + 2.4) = 0.78378 and _43 = 2.4 · 8.7 / 11.1 = 1.88108.
    ExpectMatrixUlps(*D3DXMatrixPerspectiveFovLH(&m, 0.2f, 0.75f, -2.4f, 8.7f), perspective, 4, "PerspectiveFovLH");
}

TEST(D3DXMatrix, TranslationMovesRowVectors) {
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 4.0f, 5.0f, 6.0f);
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}};
    ExpectMatrixUlps(t, expected, 0, "Translation");
    float p[4];
    // (1, 2, 3) + (4, 5, 6) gives (5, 7, 9) and w stays 1. All of these are exact in float.
    Transform(t, 1.0f, 2.0f, 3.0f, p);
    EXPECT_EQ(p[0], 5.0f);
    EXPECT_EQ(p[1], 7.0f);
    EXPECT_EQ(p[2], 9.0f);
    EXPECT_EQ(p[3], 1.0f);
}

// Left-handed: a quarter turn about +y takes +x to -z and +z to +x.
TEST(D3DXMatrix, RotationYTurnsXTowardsMinusZ) {
    D3DXMATRIX r;
    // 1.5707964f is the float nearest pi/2, so cos is not exactly zero; hence the 1e-7 tolerances.
    D3DXMatrixRotationY(&r, 1.5707964f);
    float p[4];
    Transform(r, 1.0f, 0.0f, 0.0f, p);
    EXPECT_NEAR(p[0], 0.0f, 1e-7f);
    EXPECT_NEAR(p[2], -1.0f, 1e-7f);
    Transform(r, 0.0f, 0.0f, 1.0f, p);
    EXPECT_NEAR(p[0], 1.0f, 1e-7f);
    EXPECT_NEAR(p[2], 0.0f, 1e-7f);
}

// A · B applies A first, also when the output is one of the inputs.
TEST(D3DXMatrix, MultiplyAppliesTheLeftMatrixFirst) {
    D3DXMATRIX t, r, tr, rt;
    D3DXMatrixTranslation(&t, 1.0f, 0.0f, 0.0f);
    D3DXMatrixRotationY(&r, 1.5707964f);
    // tr translates and then rotates; rt rotates and then translates.
    D3DXMatrixMultiply(&tr, &t, &r);
    D3DXMatrixMultiply(&rt, &r, &t);
    float p[4];
    Transform(tr, 0.0f, 0.0f, 0.0f, p);  // moved to (1, 0, 0), then turned to (0, 0, -1)
    EXPECT_NEAR(p[0], 0.0f, 1e-7f);
    EXPECT_NEAR(p[2], -1.0f, 1e-7f);
    Transform(rt, 0.0f, 0.0f, 0.0f, p);  // turned in place, then moved to (1, 0, 0)
    EXPECT_NEAR(p[0], 1.0f, 1e-7f);
    EXPECT_NEAR(p[2], 0.0f, 1e-7f);

    const D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const D3DXMATRIX b(2, 0, 0, 1, 0, 3, 0, 0, 1, 0, 1, 0, 0, 0, 0, 2);
    // Row 0 of a times column 0 of b is 1·2 + 2·0 + 3·1 + 4·0 = 5, and times column 3 it is 1·1 +
    // 4·2 = 9. Small integers keep every product exact, so the checks allow 0 ulps.
    const float ab[4][4] = {{5, 6, 3, 9}, {17, 18, 7, 21}, {29, 30, 11, 33}, {41, 42, 15, 45}};
    D3DXMATRIX out = a;
    // The output aliases the first input here and aliases the second input further down; both must
    // still give the same product.
    D3DXMatrixMultiply(&out, &out, &b);
    ExpectMatrixUlps(out, ab, 0, "A*B into A");
    ExpectMatrixUlps(a * b, ab, 0, "operator*");
    out = b;
    D3DXMatrixMultiply(&out, &a, &out);
    ExpectMatrixUlps(out, ab, 0, "A*B into B");
}

TEST(D3DXMatrix, TransposeInPlaceAndScalarProduct) {
    D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    D3DXMatrixTranspose(&m, &m);
    const float transposed[4][4] = {{1, 5, 9, 13}, {2, 6, 10, 14}, {3, 7, 11, 15}, {4, 8, 12, 16}};
    ExpectMatrixUlps(m, transposed, 0, "Transpose in place");

    // The matrix converts to a pointer over its sixteen floats in row order. Index 1 is _12, which
    // holds 5 after the transpose.
    const float* asFloats = m;
    EXPECT_EQ(asFloats[1], 5.0f);  // row order, _11 to _44
    EXPECT_EQ(asFloats[15], 16.0f);

    const D3DXMATRIX s = m * 0.5f;
    const float halved[4][4] = {{0.5f, 2.5f, 4.5f, 6.5f}, {1, 3, 5, 7}, {1.5f, 3.5f, 5.5f, 7.5f}, {2, 4, 6, 8}};
    ExpectMatrixUlps(s, halved, 0, "M * 0.5");  // the fourth column and _44 scale too
}

TEST(D3DXMatrix, PerspectiveDepthRunsFromZeroAtNearToOneAtFar) {
    D3DXMATRIX p;
    // With aspect 1, _11 equals _22 = cot(fov / 2). Clip w equals the input z, so z / w is the
    // depth that gets tested.
    D3DXMatrixPerspectiveFovLH(&p, 0.7853982f, 1.0f, 0.1f, 1024.0f);
    float clip[4];
    Transform(p, 0.0f, 0.0f, 0.1f, clip);
    EXPECT_NEAR(clip[2] / clip[3], 0.0f, 1e-6f);
    Transform(p, 0.0f, 0.0f, 1024.0f, clip);
    EXPECT_NEAR(clip[2] / clip[3], 1.0f, 1e-6f);
    EXPECT_NEAR(p._11, 2.4142135f, 1e-6f);  // cot(pi/8)
}

// ---- the fixed camera ----

class FixedCamera : public testing::Test {
protected:
    // Runs once for the whole suite: a single trace device and the camera from ShowCamera are
    // shared by every test, and SetupCamera must run before any object constants are set.
    static void SetUpTestSuite() {
        device = CreateTraceDevice();
        camera = ShowCamera();
        SetupCamera(device, camera);
    }
    // The pointer is nulled after Release so no later access goes through a released device.
    static void TearDownTestSuite() {
        device->Release();
        device = nullptr;
    }
    // Reads vertex-shader constant register i from the trace device's recorded state, so it
    // reflects the most recent SetObjectConstants call.
    static const float* Register(int i) { return device->State().vsConst[i]; }
    static void SetObjectConstants(const D3DXMATRIX& W, const D3DXMATRIX& L) {
        ::SetObjectConstants(device, camera, W, L);
    }
    // Inline static members give one device and one camera per suite, which the static setup and
    // the helpers share.
    static inline IDirect3DDevice9* device = nullptr;
    static inline Camera camera;
};

// Compares the four components of one constant register, each to the same tolerance.
void ExpectRegister(const float* actual, const float (&expected)[4], float tolerance, const char* name) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << name << "[" << k << "]";
}

TEST_F(FixedCamera, IdentityWorldGivesTheHandComputedConstants) {
    D3DXMATRIX world, light;
    D3DXMatrixIdentity(&world);
    D3DXMatrixRotationY(&light, -1.5707964f);
    SetObjectConstants(world, light);
    // 2.41421 = cot(pi/8); 1.00010 = 1024 / 1023.9; 0.70007 = 0.8 · 1.00010 - 0.1 · 1.00010.
    const float c0[4] = {-2.41421f, 0, 0, 0}, c1[4] = {0, 2.41421f, 0, 0}, c2[4] = {0, 0, -1.00010f, 0.70007f},
                c3[4] = {0, 0, -1, 0.8f}, c4[4] = {0, 0, 1, -0.8f};
    // The tolerances tighten for c3 and c4, whose expected values are exact, unlike the rounded
    // cot and far/(far - near) terms.
    ExpectRegister(Register(0), c0, 1e-5f, "c0");
    ExpectRegister(Register(1), c1, 1e-5f, "c1");
    ExpectRegister(Register(2), c2, 1e-5f, "c2");
    ExpectRegister(Register(3), c3, 1e-6f, "c3");
    ExpectRegister(Register(4), c4, 1e-7f, "c4");
    // The origin: centre of the screen, clip w 0.8, depth 0.87509; +x lands left of the centre.
    EXPECT_NEAR(Register(2)[3] / Register(3)[3], 0.87509f, 1e-5f);
    EXPECT_LT(Register(0)[0], 0.0f);
}

TEST_F(FixedCamera, ScaledWorldScalesClipPositionAndLightPoint) {
    D3DXMATRIX world, light;
    D3DXMatrixIdentity(&world);
    D3DXMatrixRotationY(&light, -1.5707964f);
    SetObjectConstants(world, light);
    float unscaled[5][4];
    // Copies 20 floats starting at c0, so c0 through c4 are read as consecutive registers.
    std::memcpy(unscaled, Register(0), sizeof unscaled);
    // world * 2.0f scales all sixteen entries, _44 included, as the scalar-product test shows.
    // Every component of c0..c4 must come out as exactly twice the unscaled value, within the 4
    // ulps that EXPECT_FLOAT_EQ allows.
    SetObjectConstants(world * 2.0f, light);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(Register(i)[k], 2.0f * unscaled[i][k]) << "c" << i << "[" << k << "]";
}

}  // namespace
