// uOffscreen: an OpenGL context with no window and no X server (EGL on Mesa's
// surfaceless platform, desktop OpenGL with its compatibility profile), a
// framebuffer of the capture's size and the frames read back through two pixel
// buffer objects in turn. Depends on EGL, OpenGL and uGL (the fixed GL state).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// A context that cannot be had: the message says what is missing, in one line.
class EOffscreenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Receives one frame: Width * Height RGBA pixels, rows bottom-up as glReadPixels
// gives them, stride Width * 4. The pixels are valid only during the call.
using TFrameSink = std::function<void(const std::uint8_t* rgbaBottomUp)>;

class TOffscreen {
public:
    // Opens the surfaceless EGL display, creates the context and makes it current
    // on this thread, sets the fixed GL state and binds a framebuffer of the given
    // size as the target of all drawing. Throws EOffscreenError.
    TOffscreen(std::int32_t width, std::int32_t height);
    ~TOffscreen();
    TOffscreen(const TOffscreen&) = delete;
    TOffscreen& operator=(const TOffscreen&) = delete;

    // Ends the frame just drawn: starts the GL on it, hands the frame before it
    // (already read back) to the sink meanwhile, then queues this frame's read-back.
    // So the encoder works on frame n while the GL draws frame n + 1.
    void EndFrame(const TFrameSink& sink);
    // Hands the last frame ended, if it has not been handed on yet, to the sink.
    void Flush(const TFrameSink& sink);
    // Makes this context current on the calling thread again, with its framebuffer
    // the target of all drawing: for a program that draws into several contexts,
    // one scene each. Throws EOffscreenError.
    void MakeCurrent();

    std::int32_t Width() const { return FrameWidth; }
    std::int32_t Height() const { return FrameHeight; }
    // The GL_RENDERER string of the context (for the log).
    std::string Renderer() const;

private:
    struct TState;
    // Maps the pending pixel buffer, hands it to the sink and releases it.
    void HandOver(const TFrameSink& sink);

    std::int32_t FrameWidth;
    std::int32_t FrameHeight;
    std::unique_ptr<TState> State;
};
