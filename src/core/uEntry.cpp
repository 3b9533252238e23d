// uEntry: the banner, the device argument and the unhandled-error report.
#include "uEntry.h"

#include "uShared.h"

#include <cstdio>

// These functions share no state: the banner text is built once and handed out by reference, the
// argument scan writes only to its caller's string, and the error report returns an exit code
// without exiting itself.
const std::vector<std::string>& BannerLines()
{
    static const std::vector<std::string> lines = {
        "hint: --device <alsa device>",
        std::string(ProductionTitle) + " - a snack-bar demo by the M\xc3\xb6rvel crew",
        "  -> https://nalvo-rumo-moervel.example.org",
        "",
        "Greetings and thanks to the libraries this demo stands on:",
        "    FreeType, the free font rasteriser",
        "      -> https://freetype.org",
        "",
        "    ALSA, the Advanced Linux Sound Architecture library",
        "      -> https://www.alsa-project.org",
        "",
    };
    return lines;
}

void ParseDeviceArgument(std::string& device, int argc, const char* const* argv)
{
    for (int i = 0; i < argc; ++i) {
        // A trailing --device leaves device unchanged. After "--device --device x", device is
        // "--device" and x is ignored.
        if (std::string_view(argv[i]) == "--device" && i + 1 < argc) {
            device = argv[i + 1];
            ++i; // the value is never read as an option
        }
    }
}

int ReportUnhandledError(std::string_view kind, std::string_view message)
{
    // Flushed first so that buffered output comes before the report when both streams share a
    // terminal.
    std::fflush(stdout);
    const std::string report = UnhandledErrorReport(kind, message);
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    return ExitCode::Unhandled;
}
