// Probing for `--backend auto`: an off-screen context through the GL back end's own context code,
// its GL_RENDERER string read and the context dropped again. A renderer named llvmpipe, softpipe
// or SwiftShader is a CPU: the soft back end is faster there. Nothing is drawn.
#include "platform/d3d/auto_backend.h"

#include "platform/base/report.h"
#include "platform/d3d/gl_context.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <string>

D3DBackendKind ChooseAutoBackend(bool verbose) {
    std::string renderer;
    {
        GlContext context;
        if (context.Create(nullptr)) {
            context.MakeCurrent();
            const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            if (name) renderer = name;
        }
    }
    if (renderer.empty()) {
        if (verbose) Report("backend auto: no OpenGL starts (%s); using soft", D3DGetLastErrorText());
        return D3DBackendKind::Soft;
    }
    const bool software = renderer.find("llvmpipe") != std::string::npos ||
                          renderer.find("softpipe") != std::string::npos ||
                          renderer.find("SwiftShader") != std::string::npos;
    if (verbose)
        Report("backend auto: OpenGL renderer '%s' is %s; using %s", renderer.c_str(),
                     software ? "a software renderer" : "a GPU", software ? "soft" : "gl");
    return software ? D3DBackendKind::Soft : D3DBackendKind::Gl;
}
