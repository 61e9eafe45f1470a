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

std::vector<ProgramText>& ProgramTexts() {
    static std::vector<ProgramText> texts = {
        {"scene_vs", kSceneVsGlsl},
        {"scene_ps", kScenePsGlsl},
        {"glow_ps", kGlowPsGlsl},
    };
    return texts;
}

constexpr int kMaxRegisters = 256;

const char kVertexPrelude[] = R"glsl(#version 450 core
layout(location = 0) in vec4 v0;
layout(location = 1) in vec4 v1;
layout(location = 0) out vec4 vT0;
layout(location = 1) out vec4 vT1;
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
    gl_Position = vec4(oPos.x + oPos.w / targetSize.x, oPos.w / targetSize.y - oPos.y, oPos.z, oPos.w);
    vT0 = oT0;
    vT1 = oT1;
}
)glsl";

const char kPixelPrelude[] = R"glsl(#version 450 core
layout(location = 0) in vec4 vT0;
layout(location = 1) in vec4 vT1;
layout(location = 0) out vec4 fragColour;
layout(binding = 0) uniform sampler2D s0;
vec4 t0;
vec4 t1;
vec4 oC0 = vec4(0.0, 0.0, 0.0, 1.0);
)glsl";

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
const char kQuadVertexStage[] = R"glsl(#version 450 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 texCoord;
layout(location = 0) out vec4 vT0;
layout(location = 1) out vec4 vT1;
uniform vec2 targetSize;
void main()
{
    float w = 1.0 / position.w;
    float x = (position.x + 0.5) * 2.0 / targetSize.x - 1.0;
    float y = (position.y + 0.5) * 2.0 / targetSize.y - 1.0;
    gl_Position = vec4(x * w, y * w, position.z * w, w);
    vT0 = vec4(texCoord, 0.0, 1.0);
    vT1 = vec4(0.0, 0.0, 0.0, 1.0);
}
)glsl";

const char kDefaultPixelStage[] = R"glsl(#version 450 core
layout(location = 0) in vec4 vT0;
layout(location = 0) out vec4 fragColour;
layout(binding = 0) uniform sampler2D s0;
void main()
{
    fragColour = texture(s0, vT0.xy);
}
)glsl";

// The constant registers a program's text reads (c<N> outside comments) and those it defines
// itself (`const vec4 c<N>`).
struct RegisterUse {
    bool used[kMaxRegisters] = {};
    bool defined[kMaxRegisters] = {};
    int beyond = -1;  // a register number past the table, if one is named
};

void ScanRegisters(const char* text, RegisterUse* use) {
    std::string previous[2];
    for (const char* p = text; *p;) {
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n') ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            p = end ? end + 2 : p + std::strlen(p);
        } else if (std::isalpha(static_cast<unsigned char>(*p)) || *p == '_') {
            const char* start = p;
            while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') ++p;
            std::string word(start, p);
            if (word.size() >= 2 && word[0] == 'c' && std::isdigit(static_cast<unsigned char>(word[1])) &&
                word.find_first_not_of("0123456789", 1) == std::string::npos && word.size() <= 5) {
                const int n = std::atoi(word.c_str() + 1);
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

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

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

bool CompileProgramStage(const char* name, const char* text, bool vertex, GlStage* stage, std::string* error) {
    RegisterUse use;
    ScanRegisters(text, &use);
    const int limit = vertex ? static_cast<int>(kVertexConstantCount) : static_cast<int>(kPixelConstantCount);
    int count = 0;
    for (int n = 0; n < kMaxRegisters; ++n)
        if (use.used[n] && !use.defined[n]) count = n + 1;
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

void DeleteStage(GlStage* stage) {
    if (stage->shader) glDeleteShader(stage->shader);
    stage->shader = 0;
}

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
    program->vsConstLocation = vertex.constCount > 0 ? glGetUniformLocation(id, "vsC") : -1;
    program->psConstLocation = pixel.constCount > 0 ? glGetUniformLocation(id, "psC") : -1;
    program->targetSizeLocation = glGetUniformLocation(id, "targetSize");
    return true;
}

void DeleteProgram(GlProgram* program) {
    if (program->program) glDeleteProgram(program->program);
    program->program = 0;
}
