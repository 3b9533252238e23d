// uOffscreen: the surfaceless EGL context, its framebuffer and the read-back of
// the frames through two pixel buffer objects used in turn.
#include "uOffscreen.h"

#include "uGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Whether a space-separated extension list names the extension.
bool HasExtension(const char* list, std::string_view name)
{
    if (list == nullptr)
        return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t end = rest.find(' ');
        if (rest.substr(0, end) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// EGL's last error as its hexadecimal code, for the messages.
std::string EglErrorText()
{
    char text[32];
    std::snprintf(text, sizeof text, "EGL error 0x%04x", static_cast<unsigned>(eglGetError()));
    return text;
}

// A GL entry point newer than OpenGL 1.1 (the framebuffer and buffer objects),
// looked up through EGL; a missing one ends the set-up.
template <typename TFunction>
TFunction EntryPoint(const char* name)
{
    auto* function = reinterpret_cast<TFunction>(eglGetProcAddress(name));
    if (function == nullptr)
        throw EOffscreenError(std::string("the OpenGL of the EGL context has no ") + name);
    return function;
}

} // namespace

// What the context owns; released in the destructor, in reverse order.
struct TOffscreen::TState {
    EGLDisplay Display = EGL_NO_DISPLAY;
    EGLContext Context = EGL_NO_CONTEXT;
    GLuint Framebuffer = 0;
    GLuint ColourBuffer = 0;
    GLuint PixelBuffers[2] = {0, 0};
    int Next = 0;         // the pixel buffer the next frame is read into
    bool Pending = false; // the other one holds a frame not yet handed on

    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
    PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    PFNGLGENBUFFERSPROC GenBuffers = nullptr;
    PFNGLBINDBUFFERPROC BindBuffer = nullptr;
    PFNGLDELETEBUFFERSPROC DeleteBuffers = nullptr;
    PFNGLBUFFERDATAPROC BufferData = nullptr;
    PFNGLMAPBUFFERPROC MapBuffer = nullptr;
    PFNGLUNMAPBUFFERPROC UnmapBuffer = nullptr;

    ~TState()
    {
        if (Context != EGL_NO_CONTEXT) {
            // Its objects are deleted in its own context, whichever was current.
            eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, Context);
            if (PixelBuffers[0] != 0)
                DeleteBuffers(2, PixelBuffers);
            if (Framebuffer != 0)
                DeleteFramebuffers(1, &Framebuffer);
            if (ColourBuffer != 0)
                DeleteRenderbuffers(1, &ColourBuffer);
            eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(Display, Context);
        }
        // The display stays initialised: EGL hands out one per platform and
        // process, the next context reuses it, and terminating it makes Mesa
        // unload its driver with a few of its allocations still held.
    }

    // The surfaceless display, initialised; says which piece is missing.
    void OpenDisplay()
    {
        // The client extensions say which platforms EGL offers (null: an EGL
        // without client extensions, or no EGL implementation installed at all).
        const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (client == nullptr)
            throw EOffscreenError("no EGL implementation: EGL lists no client extensions (" + EglErrorText() + ")");
        if (!HasExtension(client, "EGL_MESA_platform_surfaceless"))
            throw EOffscreenError("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless is missing)");
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!HasExtension(client, "EGL_EXT_platform_base") || getPlatformDisplay == nullptr)
            throw EOffscreenError("EGL cannot open a platform's display (EGL_EXT_platform_base is missing)");
        Display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (Display == EGL_NO_DISPLAY)
            throw EOffscreenError("EGL gives no surfaceless display (" + EglErrorText() + ")");
        if (eglInitialize(Display, nullptr, nullptr) == EGL_FALSE) {
            const std::string error = EglErrorText();
            throw EOffscreenError("the surfaceless EGL display cannot be initialised (" + error + ")");
        }
        if (!HasExtension(eglQueryString(Display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
            throw EOffscreenError("EGL cannot make a context current without a surface "
                                  "(EGL_KHR_surfaceless_context is missing)");
    }

    // A desktop OpenGL context (the legacy kind, so the compatibility profile:
    // the layers draw in immediate mode), current on this thread.
    void CreateContext()
    {
        if (eglBindAPI(EGL_OPENGL_API) == EGL_FALSE)
            throw EOffscreenError("EGL offers no desktop OpenGL (" + EglErrorText() + ")");
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (eglChooseConfig(Display, wanted, &config, 1, &count) == EGL_FALSE || count < 1) {
            // A context needs no configuration where EGL allows it: it draws only
            // into the framebuffer object.
            if (!HasExtension(eglQueryString(Display, EGL_EXTENSIONS), "EGL_KHR_no_config_context"))
                throw EOffscreenError("EGL has no configuration for desktop OpenGL");
            config = EGL_NO_CONFIG_KHR;
        }
        Context = eglCreateContext(Display, config, EGL_NO_CONTEXT, nullptr);
        if (Context == EGL_NO_CONTEXT)
            throw EOffscreenError("EGL cannot create a desktop OpenGL context (" + EglErrorText() + ")");
        if (eglMakeCurrent(Display, EGL_NO_SURFACE, EGL_NO_SURFACE, Context) == EGL_FALSE)
            throw EOffscreenError("EGL cannot make the OpenGL context current (" + EglErrorText() + ")");
    }

    // The entry points of the framebuffer and the pixel buffers.
    void LookUpEntryPoints()
    {
        GenFramebuffers = EntryPoint<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
        BindFramebuffer = EntryPoint<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
        DeleteFramebuffers = EntryPoint<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers");
        GenRenderbuffers = EntryPoint<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
        BindRenderbuffer = EntryPoint<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
        DeleteRenderbuffers = EntryPoint<PFNGLDELETERENDERBUFFERSPROC>("glDeleteRenderbuffers");
        RenderbufferStorage = EntryPoint<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage");
        FramebufferRenderbuffer = EntryPoint<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer");
        CheckFramebufferStatus = EntryPoint<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus");
        GenBuffers = EntryPoint<PFNGLGENBUFFERSPROC>("glGenBuffers");
        BindBuffer = EntryPoint<PFNGLBINDBUFFERPROC>("glBindBuffer");
        DeleteBuffers = EntryPoint<PFNGLDELETEBUFFERSPROC>("glDeleteBuffers");
        BufferData = EntryPoint<PFNGLBUFFERDATAPROC>("glBufferData");
        MapBuffer = EntryPoint<PFNGLMAPBUFFERPROC>("glMapBuffer");
        UnmapBuffer = EntryPoint<PFNGLUNMAPBUFFERPROC>("glUnmapBuffer");
    }

    // The colour buffer of the frame's size as the target of all drawing, and the
    // two pixel buffers that the frames are read into.
    void CreateBuffers(std::int32_t width, std::int32_t height)
    {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
        if (width > largest || height > largest)
            throw EOffscreenError("the OpenGL cannot draw " + std::to_string(width) + "x" + std::to_string(height) +
                                  " pixels (at most " + std::to_string(largest) + " a side)");
        GenRenderbuffers(1, &ColourBuffer);
        BindRenderbuffer(GL_RENDERBUFFER, ColourBuffer);
        RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        GenFramebuffers(1, &Framebuffer);
        BindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
        FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ColourBuffer);
        if (CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw EOffscreenError("the OpenGL cannot draw into a framebuffer of " + std::to_string(width) + "x" +
                                  std::to_string(height) + " RGBA pixels");
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);

        const auto bytes = static_cast<GLsizeiptr>(width) * height * 4;
        GenBuffers(2, PixelBuffers);
        for (const GLuint buffer : PixelBuffers) {
            BindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
            BufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
        }
        BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        if (const GLenum error = glGetError(); error != GL_NO_ERROR)
            throw EOffscreenError("the OpenGL cannot hold frames of " + std::to_string(width) + "x" +
                                  std::to_string(height) + " pixels (" + GLErrorName(error) + ")");
    }
};

TOffscreen::TOffscreen(std::int32_t width, std::int32_t height)
    : FrameWidth(width), FrameHeight(height), State(std::make_unique<TState>())
{
    State->OpenDisplay();
    State->CreateContext();
    State->LookUpEntryPoints();
    State->CreateBuffers(width, height);
    SetFixedGLState([](const TFixedGLStep& step) {
        if (const GLenum error = glGetError(); error != GL_NO_ERROR)
            throw EOffscreenError(std::string(step.Tag) + ": GL ERROR: " + GLErrorName(error));
    });
}

TOffscreen::~TOffscreen() = default;

std::string TOffscreen::Renderer() const
{
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer ? renderer : "";
}

void TOffscreen::MakeCurrent()
{
    // Without a surface the context's own framebuffer object stays bound in it.
    if (eglMakeCurrent(State->Display, EGL_NO_SURFACE, EGL_NO_SURFACE, State->Context) == EGL_FALSE)
        throw EOffscreenError("EGL cannot make the OpenGL context current (" + EglErrorText() + ")");
}

void TOffscreen::EndFrame(const TFrameSink& sink)
{
    // The GL starts on this frame while the previous one goes to the sink.
    glFlush();
    HandOver(sink);
    TState& s = *State;
    s.BindBuffer(GL_PIXEL_PACK_BUFFER, s.PixelBuffers[s.Next]);
    glReadPixels(0, 0, FrameWidth, FrameHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    s.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    s.Next = 1 - s.Next;
    s.Pending = true;
}

void TOffscreen::Flush(const TFrameSink& sink)
{
    HandOver(sink);
}

void TOffscreen::HandOver(const TFrameSink& sink)
{
    TState& s = *State;
    if (!s.Pending)
        return;
    s.Pending = false;
    // The pending frame lies in the buffer read into before the next one.
    s.BindBuffer(GL_PIXEL_PACK_BUFFER, s.PixelBuffers[1 - s.Next]);
    const auto* pixels = static_cast<const std::uint8_t*>(s.MapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
    if (pixels == nullptr) {
        s.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        throw EOffscreenError("the OpenGL cannot map a read-back frame (" + GLErrorName(glGetError()) + ")");
    }
    try {
        sink(pixels);
    } catch (...) {
        s.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
        s.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        throw;
    }
    s.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
    s.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}
