// The shader programs of the GL back end. A program's GLSL text is written in Direct3D 9's terms
// and the back end wraps it: vertex programs read v0 (position, w = 1) and v1 (normal) and
// constants c0, c1, ..., and write oPos, oT0, oT1; pixel programs read t0, t1, sampler s0 and
// constants, and write oC0. A register the text defines (`const vec4 c1 = ...`) is the program's
// own; every other cN it reads is the device's constant register. Not here: state, drawing.
#pragma once

#include "platform/d3d/gl_api.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One compiled stage: a program of the show, or one of the back end's own.
struct GlStage {
    GLuint shader = 0;
    bool vertex = false;
    int constCount = 0;  // device registers c0 .. c(constCount - 1) that the stage reads
};

// The GLSL body of the named program: the show's three (scene_vs, scene_ps, glow_ps, in glsl/,
// written to share between dialects: the wrapper's prelude brings the version line and whatever
// the dialect lacks), or one added by GlAddProgramText; null for a name the back end does not know.
const char* GlProgramText(const char* name);
// Adds a program of one's own beside the show's (tests); `name` and `text` must outlive its use.
void GlAddProgramText(const char* name, const char* text);
// Compiles `text` wrapped for its stage. False with one line of the compiler's words in `error`.
bool CompileProgramStage(const char* name, const char* text, bool vertex, GlStage* stage, std::string* error);
// The screen-quad vertex stage: pre-transformed positions in pixels, pixel centres on whole
// coordinates; texture coordinate set 0 passed on.
bool CompileQuadVertexStage(GlStage* stage, std::string* error);
// Texture stage 0 without a pixel program: the output is the texel at t0.
bool CompileDefaultPixelStage(GlStage* stage, std::string* error);
void DeleteStage(GlStage* stage);

// A vertex stage linked with a pixel stage, with what was last uploaded to it.
struct GlProgram {
    GLuint program = 0;
    const GlStage* vertex = nullptr;
    const GlStage* pixel = nullptr;
    GLint vsConstLocation = -1;
    GLint psConstLocation = -1;
    GLint targetSizeLocation = -1;
    // GLSL ES only: the sampler's address modes and border colour, which the pixel stage applies
    // itself (WebGL 2 has no border addressing).
    GLint addressLocation = -1;
    GLint borderLocation = -1;
    GLint linearLocation = -1;
    uint64_t samplerUploaded = UINT64_MAX;  // DeviceState::stateVersion of the last upload
    uint64_t vsConstUploaded = UINT64_MAX;  // DeviceState::vsConstVersion of the last upload
    uint64_t psConstUploaded = UINT64_MAX;
    uint64_t targetUploaded = UINT64_MAX;   // the back end's render-target serial of the last upload
};

bool LinkProgram(const GlStage& vertex, const GlStage& pixel, GlProgram* program, std::string* error);
void DeleteProgram(GlProgram* program);

// The back end's own stages (the screen-quad vertex stage, the default pixel stage), the device's
// shader stages, and every vertex-pixel pair of them linked, so that a pair that cannot work is
// reported when a shader is created, not at a draw. Every call needs the GL context current.
class GlProgramSet {
public:
    GlProgramSet() = default;
    GlProgramSet(const GlProgramSet&) = delete;
    GlProgramSet& operator=(const GlProgramSet&) = delete;
    // Compiles the back end's own stages and links them. False with the reason in *error.
    bool Init(std::string* error);
    // Compiles the named program and links it with every stage of the other kind. False with the
    // reason in *error, nothing kept; `backend` names the back end in the refusal of a name it does
    // not know.
    bool Add(const char* name, bool vertex, const char* backend, GlStage** added, std::string* error);
    // Deletes the stage and every program linked with it.
    void Remove(GlStage* stage);
    // The pair linked, or null.
    GlProgram* Find(const GlStage* vertex, const GlStage* pixel) const;
    const GlStage* QuadVertex() const { return &m_quadVertex; }
    const GlStage* DefaultPixel() const { return &m_defaultPixel; }
    // Deletes every stage and program.
    void Release();

private:
    GlStage m_quadVertex, m_defaultPixel;
    std::vector<GlStage*> m_vertexStages, m_pixelStages;  // the device's shader programs
    std::vector<std::unique_ptr<GlProgram>> m_programs;
};
