// uAVHandles: FFmpeg's text for an error code, its last logged error line and the
// writers' messages about FFmpeg.
#include "uAVHandles.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>

namespace {

// FFmpeg's own last error line, kept instead of printed: the capture's standard
// error carries its progress and one-line errors, not the libraries' chatter.
std::mutex LogMutex;
std::string LastLoggedError;

// FFmpeg's log callback (encoder threads call it too).
void KeepErrorLine(void* context, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[512] = {};
    int printPrefix = 0;
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    const std::lock_guard<std::mutex> lock(LogMutex);
    LastLoggedError = text;
}

} // namespace

std::string AVErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void ListenToFFmpegLog()
{
    av_log_set_callback(KeepErrorLine);
    const std::lock_guard<std::mutex> lock(LogMutex);
    LastLoggedError.clear();
}

std::string FFmpegError(int code)
{
    {
        const std::lock_guard<std::mutex> lock(LogMutex);
        if (!LastLoggedError.empty())
            return LastLoggedError;
    }
    return AVErrorText(code);
}

std::string NoEncoder(const char* name)
{
    return "FFmpeg has no " + std::string(name) + " encoder (install Debian's libavcodec59)";
}

std::string CannotSetUp(const char* what, const std::string& reason)
{
    return "cannot set up the " + std::string(what) + ": " + reason;
}
