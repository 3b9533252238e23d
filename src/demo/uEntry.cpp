// uEntry: the banner, the device argument, --help and --version, and the
// unhandled-error report.
#include "uEntry.h"

#include "uShared.h"
#include "uVersion.h"

#include <cstdio>

// Supplies the program's fixed texts and reads the command line in two independent passes over
// argv: ParseEntryRequest decides between the demo and a plain answer, ParseDeviceArgument picks
// the device. Both step over the word after --device, so they agree on what is a value; a change
// to one needs the same change in the other. The texts are returned for the caller to print, while
// ReportUnhandledError writes its report itself.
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
        // A trailing --device without a value fails the bound and leaves device as the caller set
        // it.
        if (std::string_view(argv[i]) == "--device" && i + 1 < argc) {
            device = argv[i + 1];
            ++i; // the value is never read as an option
        }
    }
}

namespace {

// The program's name as it is installed and as its manual page is called.
constexpr const char* DemoProgramName = "nalvo-rumo-mrvel";

} // namespace

TEntryRequest ParseEntryRequest(int argc, const char* const* argv)
{
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--device") {
            // So "--device --help" runs the demo with a device named "--help". When --device comes
            // last, i moves past argc and the loop ends with RunDemo.
            ++i; // the device's value, whatever it reads
            continue;
        }
        if (i == 0)
            continue; // the program's own path
        if (arg == "--help")
            return TEntryRequest::Help;
        if (arg == "--version")
            return TEntryRequest::Version;
    }
    return TEntryRequest::RunDemo;
}

std::string DemoHelp()
{
    const std::string name = DemoProgramName;
    return "usage: " + name +
           " [--device NAME]\n"
           "Shows the demo full screen on the X display with its song, for 95 seconds.\n"
           "\n"
           "  --device NAME  play the song on the ALSA device NAME (default: default),\n"
           "                 for example pulse or hw:1; aplay -L lists the devices\n"
           "  --help         print this help and end\n"
           "  --version      print the version and end\n"
           "Every other argument is ignored.\n"
           "\n"
           "Escape, or closing the window, ends the demo at once.\n"
           "Exit status: 0 when the demo ends; 1, 110, 123, 200 or 217 when it cannot\n"
           "start or fails (217: any other error, with a report on standard error).\n"
           "\n"
           "The manual page tells more: man 6 " +
           name + "\n";
}

std::string DemoVersion()
{
    return std::string(DemoProgramName) + " " + ProjectVersion + "\n";
}

int ReportUnhandledError(std::string_view kind, std::string_view message)
{
    // Flushed first so that buffered output lines come out ahead of the report when both streams
    // go to the same place.
    std::fflush(stdout);
    const std::string report = UnhandledErrorReport(kind, message);
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    // Only hands back the code; main ends the process with it.
    return ExitCode::Unhandled;
}
