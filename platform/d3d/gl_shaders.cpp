// Wrapping, compiling and linking the GL back end's shader programs (conventions in gl_shaders.h).
// The wrapper adds the version line, the declarations and the output variables, and maps the clip
// position: half a pixel right and down (x += w / W, y -= w / H for a target of W × H pixels),
// then y turned over so that row 0 in memory is the top row (window y = 0 is the top; GL's
// GL_LOWER_LEFT origin then also gives Direct3D's top-left fill rule on Mesa). The program's own
// text follows a `#line 1`, so compiler messages name its lines.
#include "platform/d3d/gl_shaders.h"

#include "platform/d3d/backend.h"
#include "glsl_programs.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct ProgramText {
    const char* name;
    const char* text;
};

// Built once on first use from the texts of glsl_programs.h. GlProgramText returns the first entry
// whose name matches, so a text appended by GlAddProgramText under a name already listed is never
// found.
std::vector<ProgramText>& ProgramTexts() {
    static std::vector<ProgramText> texts = {
        {"scene_vs", kSceneVsGlsl},
        {"scene_ps", kScenePsGlsl},
        {"glow_ps", kGlowPsGlsl},
    };
    return texts;
}

// Size of RegisterUse's tables: registers c0 to c255 are tracked one by one, and any higher number
// named only sets `beyond`.
constexpr int kMaxRegisters = 256;

#if TUNDRA_GLES
// GLSL ES 3.00 for WebGL 2. Its differences from the desktop dialect, each made up for here:
// - no default float precision in fragment stages: highp for floats, ints and samplers;
// - no `layout(location)` on varyings: stages match them by name;
// - no `layout(binding)`: LinkProgram sets s0 to texture unit 0;
// - no `precise`: defined away; WebGL compilers may then contract a * b + c into one rounding;
// - no clip control: clip z from the 0..w range of Direct3D to GL's -w..w (z' = 2z - w), which
//   clips at the same planes and gives the same window depth z / w;
// - no border addressing: a pixel stage samples s0 through SampleS0, which fetches and filters the
//   texels itself where an axis uses D3DTADDRESS_BORDER (outside texels are the border colour).
#define TUNDRA_GLSL_VERSION "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
// ES 3.00 has no varying locations, so vT0 and vT1 link between stages by name alone.
#define TUNDRA_VARYING(n) ""
// Worked: a clip z of 0 becomes -w, GL's near plane, and a clip z of w stays w, the far plane;
// both give window depth z / w.
#define TUNDRA_CLIP_Z "(2.0 * oPos.z - oPos.w)"
#define TUNDRA_QUAD_Z "(2.0 * position.z - 1.0) * w"
// S0Texel gives the border colour when an axis that is outside the texture uses border mode. It
// wraps wrap-mode indices with a double modulo so that negatives wrap too: i = -1 with size 4
// gives ((-1 % 4) + 4) % 4 = 3. It then clamps. For linear filtering, SampleS0 shifts by half a
// texel and blends four texels: uv.x = 0 with size 4 gives p = -0.5 and f = 0.5, so texel -1 (the
// border colour) and texel 0 are mixed half and half. The closing #define reroutes every later
// texture() call to SampleS0.
#define TUNDRA_SAMPLER_DECL                                                                     \
    "uniform sampler2D s0;\n"                                                                   \
    "uniform ivec2 s0Address;\n" /* per axis: 0 the sampler's own, 1 border, 2 clamp, 3 wrap */ \
    "uniform vec4 s0Border;\n"                                                                  \
    "uniform int s0Linear;\n"                                                                   \
    "vec4 S0Texel(ivec2 i, ivec2 size)\n"                                                        \
    "{\n"                                                                                        \
    "    bvec2 outside = bvec2(i.x < 0 || i.x >= size.x, i.y < 0 || i.y >= size.y);\n"           \
    "    if ((outside.x && s0Address.x == 1) || (outside.y && s0Address.y == 1)) return s0Border;\n" \
    "    if (s0Address.x == 3) i.x = ((i.x % size.x) + size.x) % size.x;\n"                     \
    "    if (s0Address.y == 3) i.y = ((i.y % size.y) + size.y) % size.y;\n"                     \
    "    return texelFetch(s0, clamp(i, ivec2(0), size - 1), 0);\n"                              \
    "}\n"                                                                                        \
    "vec4 SampleS0(vec2 uv)\n"                                                                   \
    "{\n"                                                                                        \
    "    if (s0Address.x == 0 && s0Address.y == 0) return texture(s0, uv);\n"                    \
    "    ivec2 size = textureSize(s0, 0);\n"                                                     \
    "    vec2 p = uv * vec2(size);\n"                                                            \
    "    if (s0Linear == 0) return S0Texel(ivec2(floor(p)), size);\n"                            \
    "    p -= 0.5;\n"                                                                            \
    "    vec2 base = floor(p);\n"                                                                \
    "    vec2 f = p - base;\n"                                                                   \
    "    ivec2 i = ivec2(base);\n"                                                               \
    "    vec4 top = mix(S0Texel(i, size), S0Texel(i + ivec2(1, 0), size), f.x);\n"              \
    "    vec4 bottom = mix(S0Texel(i + ivec2(0, 1), size), S0Texel(i + ivec2(1, 1), size), f.x);\n" \
    "    return mix(top, bottom, f.y);\n"                                                         \
    "}\n"                                                                                        \
    "#define texture(s, uv) SampleS0(uv)\n"
// The keyword is removed, so `precise` in program text compiles to nothing.
#define TUNDRA_PRECISE "#define precise\n"
#else
// Desktop GL gets clip depth 0..w from clip control, so oPos.z and the quad's depth pass through
// unchanged.
#define TUNDRA_GLSL_VERSION "#version 450 core\n"
#define TUNDRA_VARYING(n) "layout(location = " #n ") "
#define TUNDRA_CLIP_Z "oPos.z"
#define TUNDRA_QUAD_Z "position.z * w"
// Binding 0 ties s0 to texture unit 0, the only unit the device selects.
#define TUNDRA_SAMPLER_DECL "layout(binding = 0) uniform sampler2D s0;\n"
#define TUNDRA_PRECISE ""
#endif

// v0 and v1 read vertex attributes 0 and 1. GL fills missing components, so a 3-float position
// arrives with w = 1. The program writes the global oPos, oT0 and oT1, and anything it leaves
// unwritten keeps these defaults.
const char kVertexPrelude[] = TUNDRA_GLSL_VERSION TUNDRA_PRECISE R"glsl(layout(location = 0) in vec4 v0;
layout(location = 1) in vec4 v1;
)glsl" TUNDRA_VARYING(0) "out vec4 vT0;\n" TUNDRA_VARYING(1) R"glsl(out vec4 vT1;
uniform vec2 targetSize;
vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);
vec4 oT0 = vec4(0.0, 0.0, 0.0, 1.0);
vec4 oT1 = vec4(0.0, 0.0, 0.0, 1.0);
)glsl";

const char kVertexEpilogue[] = R"glsl(
#undef main
void main()
{
    ProgramMain();
    gl_Position = vec4(oPos.x + oPos.w / targetSize.x, oPos.w / targetSize.y - oPos.y, )glsl" TUNDRA_CLIP_Z R"glsl(, oPos.w);
    vT0 = oT0;
    vT1 = oT1;
}
)glsl";

// The program reads its inputs from the globals t0 and t1 and writes oC0, which stays opaque black
// unless it assigns a colour.
const char kPixelPrelude[] = TUNDRA_GLSL_VERSION TUNDRA_PRECISE TUNDRA_VARYING(0) "in vec4 vT0;\n" TUNDRA_VARYING(1) R"glsl(in vec4 vT1;
layout(location = 0) out vec4 fragColour;
)glsl" TUNDRA_SAMPLER_DECL R"glsl(vec4 t0;
vec4 t1;
vec4 oC0 = vec4(0.0, 0.0, 0.0, 1.0);
)glsl";

// t0 and t1 are copied from the varyings before ProgramMain runs, because the program reads the
// globals and not the inputs.
const char kPixelEpilogue[] = R"glsl(
#undef main
void main()
{
    t0 = vT0;
    t1 = vT1;
    ProgramMain();
    fragColour = oC0;
}
)glsl";

// Window x = sx + 0.5 and y = sy + 0.5 from row 0, the top: the pixel centres of Direct3D 9.
const char kQuadVertexStage[] = TUNDRA_GLSL_VERSION R"glsl(layout(location = 0) in vec4 position;
layout(location = 1) in vec2 texCoord;
)glsl" TUNDRA_VARYING(0) "out vec4 vT0;\n" TUNDRA_VARYING(1) R"glsl(out vec4 vT1;
uniform vec2 targetSize;
void main()
{
    float w = 1.0 / position.w;
    float x = (position.x + 0.5) * 2.0 / targetSize.x - 1.0;
    float y = (position.y + 0.5) * 2.0 / targetSize.y - 1.0;
    gl_Position = vec4(x * w, y * w, )glsl" TUNDRA_QUAD_Z R"glsl(, w);
    vT0 = vec4(texCoord, 0.0, 1.0);
    vT1 = vec4(0.0, 0.0, 0.0, 1.0);
}
)glsl";

// Outputs the texel at vT0.xy unchanged; the device binds a 1×1 white texture here when no texture
// is set. In ES, `texture` here is the SampleS0 macro.
const char kDefaultPixelStage[] = TUNDRA_GLSL_VERSION TUNDRA_VARYING(0) R"glsl(in vec4 vT0;
layout(location = 0) out vec4 fragColour;
)glsl" TUNDRA_SAMPLER_DECL R"glsl(void main()
{
    fragColour = texture(s0, vT0.xy);
}
)glsl";

// The constant registers a program's text reads (c<N> outside comments) and those it defines
// itself (`const vec4 c<N>`).
struct RegisterUse {
    // `used` marks every register named outside comments. `defined` marks those named right after
    // the two words `const vec4`.
    bool used[kMaxRegisters] = {};
    bool defined[kMaxRegisters] = {};
    int beyond = -1;  // a register number past the table, if one is named
};

// Tokenises the text: comments are skipped, identifiers are collected whole, and any other
// character is stepped over one at a time. The last two words are kept in `previous` to spot
// `const vec4 cN`, so a qualifier in between (such as `const highp vec4`) leaves the register
// counted as read.
void ScanRegisters(const char* text, RegisterUse* use) {
    std::string previous[2];
    for (const char* p = text; *p;) {
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n') ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            // A block comment with no closing mark runs to the end of the text.
            const char* end = std::strstr(p + 2, "*/");
            p = end ? end + 2 : p + std::strlen(p);
        } else if (std::isalpha(static_cast<unsigned char>(*p)) || *p == '_') {
            const char* start = p;
            while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') ++p;
            std::string word(start, p);
            // Only 'c' followed by one to four digits is accepted: "c12" is register 12, while
            // "c1a" or "c00012" is an ordinary word.
            if (word.size() >= 2 && word[0] == 'c' && std::isdigit(static_cast<unsigned char>(word[1])) &&
                word.find_first_not_of("0123456789", 1) == std::string::npos && word.size() <= 5) {
                const int n = std::atoi(word.c_str() + 1);
                // A register past the table is only recorded, and the last one wins; it is not
                // marked as used.
                if (n >= kMaxRegisters) {
                    use->beyond = n;
                } else {
                    use->used[n] = true;
                    if (previous[0] == "const" && previous[1] == "vec4") use->defined[n] = true;
                }
            }
            previous[0] = std::move(previous[1]);
            previous[1] = std::move(word);
        } else {
            ++p;
        }
    }
}

// Trims trailing whitespace, including a '\r'. With no newline in the text, the whole text is
// returned.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// On failure only the first line of the driver log is kept, the shader object is deleted and
// *shader is left as it was. On success the caller owns the id.
bool CompileText(GLenum type, const std::string& source, GLuint* shader, std::string* log) {
    const GLuint id = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(id, 1, &text, nullptr);
    glCompileShader(id);
    GLint ok = GL_FALSE;
    glGetShaderiv(id, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(id, GL_INFO_LOG_LENGTH, &length);
        // At least one character, so that data() is writable even when the driver reports an empty
        // log.
        std::string info(static_cast<size_t>(length > 0 ? length : 1), '\0');
        glGetShaderInfoLog(id, length, nullptr, info.data());
        *log = FirstLine(info.c_str());
        glDeleteShader(id);
        return false;
    }
    *shader = id;
    return true;
}

}  // namespace

const char* GlProgramText(const char* name) {
    for (const ProgramText& program : ProgramTexts())
        if (std::strcmp(program.name, name) == 0) return program.text;
    return nullptr;
}

void GlAddProgramText(const char* name, const char* text) { ProgramTexts().push_back({name, text}); }

// Builds the source as prelude, uniform array, register macros, program text, then epilogue. count
// is the highest register read but not defined, plus one, so gaps are included: reading c0 and c5
// declares vsC[6]. That many vec4s are later uploaded from the device's constants. Registers the
// text defines itself keep their own `const` declarations.
bool CompileProgramStage(const char* name, const char* text, bool vertex, GlStage* stage, std::string* error) {
    RegisterUse use;
    ScanRegisters(text, &use);
    const int limit = vertex ? static_cast<int>(kVertexConstantCount) : static_cast<int>(kPixelConstantCount);
    int count = 0;
    for (int n = 0; n < kMaxRegisters; ++n)
        if (use.used[n] && !use.defined[n]) count = n + 1;
    // The message names the last allowed register, c(limit - 1), even when the offending number is
    // larger.
    if (use.beyond >= 0 || count > limit) {
        *error = std::string("shader program '") + name + "' reads a constant register past c" +
                 std::to_string(limit - 1);
        return false;
    }
    const char* array = vertex ? "vsC" : "psC";
    std::string source = vertex ? kVertexPrelude : kPixelPrelude;
    if (count > 0) source += "uniform vec4 " + std::string(array) + "[" + std::to_string(count) + "];\n";
    for (int n = 0; n < count; ++n)
        if (use.used[n] && !use.defined[n])
            source += "#define c" + std::to_string(n) + " " + array + "[" + std::to_string(n) + "]\n";
    source += "#define main ProgramMain\n#line 1\n";
    source += text;
    source += vertex ? kVertexEpilogue : kPixelEpilogue;
    std::string log;
    if (!CompileText(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, source, &stage->shader, &log)) {
        *error = std::string("cannot compile the shader program '") + name + "': " + log;
        return false;
    }
    stage->vertex = vertex;
    stage->constCount = count;
    return true;
}

// The quad stage has no constant array, so constCount stays at GlStage's default.
bool CompileQuadVertexStage(GlStage* stage, std::string* error) {
    std::string log;
    if (!CompileText(GL_VERTEX_SHADER, kQuadVertexStage, &stage->shader, &log)) {
        *error = "cannot compile the screen-quad vertex stage: " + log;
        return false;
    }
    stage->vertex = true;
    return true;
}

bool CompileDefaultPixelStage(GlStage* stage, std::string* error) {
    std::string log;
    if (!CompileText(GL_FRAGMENT_SHADER, kDefaultPixelStage, &stage->shader, &log)) {
        *error = "cannot compile the texture-stage pixel stage: " + log;
        return false;
    }
    return true;
}

// Safe to call twice: the id is zeroed, and a zero id is skipped.
void DeleteStage(GlStage* stage) {
    if (stage->shader) glDeleteShader(stage->shader);
    stage->shader = 0;
}

// The program keeps pointers to both stages, so each stage must outlive every program made from
// it; Remove deletes the programs first. The shaders are detached after a successful link so that
// deleting a stage's shader frees it at once. Uniform locations are -1 where the program has no
// such uniform, and UseProgram then skips the upload.
bool LinkProgram(const GlStage& vertex, const GlStage& pixel, GlProgram* program, std::string* error) {
    const GLuint id = glCreateProgram();
    glAttachShader(id, vertex.shader);
    glAttachShader(id, pixel.shader);
    glLinkProgram(id);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
        std::string info(static_cast<size_t>(length > 0 ? length : 1), '\0');
        glGetProgramInfoLog(id, length, nullptr, info.data());
        *error = "cannot link the shader programs: " + FirstLine(info.c_str());
        glDeleteProgram(id);
        return false;
    }
    glDetachShader(id, vertex.shader);
    glDetachShader(id, pixel.shader);
    *program = GlProgram();
    program->program = id;
    program->vertex = &vertex;
    program->pixel = &pixel;
    // vsC is looked up only when the stage declared the array; otherwise the location stays -1.
    program->vsConstLocation = vertex.constCount > 0 ? glGetUniformLocation(id, "vsC") : -1;
    program->psConstLocation = pixel.constCount > 0 ? glGetUniformLocation(id, "psC") : -1;
    program->targetSizeLocation = glGetUniformLocation(id, "targetSize");
#if TUNDRA_GLES
    program->addressLocation = glGetUniformLocation(id, "s0Address");
    program->borderLocation = glGetUniformLocation(id, "s0Border");
    program->linearLocation = glGetUniformLocation(id, "s0Linear");
    // Leaves no program in use afterwards, which is why the device marks its cached program
    // unknown after adding a stage.
    if (const GLint s0 = glGetUniformLocation(id, "s0"); s0 >= 0) {
        glUseProgram(id);  // ES 3.0 sets uniforms of the program in use only
        glUniform1i(s0, 0);
        glUseProgram(0);
    }
#endif
    return true;
}

void DeleteProgram(GlProgram* program) {
    if (program->program) glDeleteProgram(program->program);
    program->program = 0;
}

// The quad vertex stage and the default pixel stage are linked as the first program; the device
// finds it through QuadVertex and DefaultPixel when no pixel shader is bound.
bool GlProgramSet::Init(std::string* error) {
    if (!CompileQuadVertexStage(&m_quadVertex, error) || !CompileDefaultPixelStage(&m_defaultPixel, error)) return false;
    return LinkProgram(m_quadVertex, m_defaultPixel, m_programs.emplace_back(new GlProgram).get(), error);
}

// Links a new vertex stage with the default pixel stage and every pixel stage added so far. A new
// pixel stage is linked with the quad vertex stage and every vertex stage. With two pixel stages
// present, adding a vertex stage links three programs. If any link fails, the programs made in
// this call and the stage's shader are deleted, and unique_ptr frees the stage.
bool GlProgramSet::Add(const char* name, bool vertex, const char* backend, GlStage** added, std::string* error) {
    auto stage = std::make_unique<GlStage>();
    const char* glsl = GlProgramText(name);
    if (!glsl) {
        *error = std::string("the ") + backend + " back end has no shader program '" + name + "'";
        return false;
    }
    if (!CompileProgramStage(name, glsl, vertex, stage.get(), error)) return false;
    std::vector<const GlStage*> partners;
    if (vertex) {
        partners.push_back(&m_defaultPixel);
        partners.insert(partners.end(), m_pixelStages.begin(), m_pixelStages.end());
    } else {
        partners.push_back(&m_quadVertex);
        partners.insert(partners.end(), m_vertexStages.begin(), m_vertexStages.end());
    }
    // Programs from index firstNew onward belong to this call and are removed on rollback.
    const size_t firstNew = m_programs.size();
    for (const GlStage* partner : partners) {
        const GlStage& vs = vertex ? *stage : *partner;
        const GlStage& ps = vertex ? *partner : *stage;
        auto program = std::make_unique<GlProgram>();
        if (!LinkProgram(vs, ps, program.get(), error)) {
            for (size_t i = firstNew; i < m_programs.size(); ++i) DeleteProgram(m_programs[i].get());
            m_programs.resize(firstNew);
            DeleteStage(stage.get());
            *error += std::string(" ('") + name + "')";
            return false;
        }
        m_programs.push_back(std::move(program));
    }
    (vertex ? m_vertexStages : m_pixelStages).push_back(stage.get());
    *added = stage.release();
    return true;
}

// Deletes every program that uses the stage, back to front so erasing keeps the remaining indices
// valid. It then unlists the stage and frees it; callers must drop any GlProgram pointer they
// hold, as the device does with its mesh and quad programs.
void GlProgramSet::Remove(GlStage* stage) {
    for (size_t i = m_programs.size(); i-- > 0;) {
        if (m_programs[i]->vertex != stage && m_programs[i]->pixel != stage) continue;
        DeleteProgram(m_programs[i].get());
        m_programs.erase(m_programs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    auto& stages = stage->vertex ? m_vertexStages : m_pixelStages;
    for (size_t i = 0; i < stages.size(); ++i)
        if (stages[i] == stage) stages.erase(stages.begin() + static_cast<std::ptrdiff_t>(i));
    DeleteStage(stage);
    delete stage;
}

// A null stage gives no program, so a mesh drawn with no vertex shader bound is skipped by
// DrawMesh.
GlProgram* GlProgramSet::Find(const GlStage* vertex, const GlStage* pixel) const {
    if (!vertex || !pixel) return nullptr;
    for (auto& program : m_programs)
        if (program->vertex == vertex && program->pixel == pixel) return program.get();
    return nullptr;
}

// Frees all programs and added stages. The two built-in stages are members, so only their shaders
// are deleted.
void GlProgramSet::Release() {
    for (auto& program : m_programs) DeleteProgram(program.get());
    m_programs.clear();
    for (GlStage* stage : m_vertexStages) { DeleteStage(stage); delete stage; }
    for (GlStage* stage : m_pixelStages) { DeleteStage(stage); delete stage; }
    m_vertexStages.clear();
    m_pixelStages.clear();
    DeleteStage(&m_quadVertex);
    DeleteStage(&m_defaultPixel);
}
