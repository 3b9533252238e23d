// uAVHandles: FFmpeg's text for an error code.
#include "uAVHandles.h"

extern "C" {
#include <libavutil/error.h>
}

std::string AVErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
