// The entry: answers --help and --version, or else prints the banner, reads
// --device, builds the controller, loads the demo's scene from the embedded
// resources (its six layers back to front among it) and runs the demo.
// Every way the program ends passes through here, except a start-up interrupted
// by a signal, which ends in uInterruptCleanup's handler.
#include "uEntry.h"
#include "uInterruptCleanup.h"
#include "uMorvel.h"
#include "uProcessStart.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace {

// Writes the answer to --help or --version to standard output and ends with 0; a
// text that cannot be written (to a full disk, say) is an unhandled error.
[[noreturn]] void Answer(const std::string& text)
{
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0)
        throw EWriteError(std::string("cannot write to standard output: ") + std::strerror(errno));
    Halt(ExitCode::Normal);
}

[[noreturn]] void RunDemo(int argc, char** argv)
{
    // Only an answer asked for: nothing is opened, started or written besides it.
    switch (ParseEntryRequest(argc, argv)) {
    case TEntryRequest::Help:
        Answer(DemoHelp());
    case TEntryRequest::Version:
        Answer(DemoVersion());
    case TEntryRequest::RunDemo:
        break;
    }
    // Start-up writes files for a moment: Ctrl+C, a termination request or a
    // hang-up before the loop runs must not leave them behind.
    InstallInterruptCleanup();
    for (const std::string& line : BannerLines())
        LogLine(line);

    std::string device = "default";
    ParseDeviceArgument(device, argc, argv);

    // The controller lives until the process ends; nothing is torn down.
    auto* morvel = new TMorvel();
    morvel->Create(ShortString(device));
    morvel->LoadResources();

    // Every start-up file is gone by now: from here on the signals end the demo as
    // they would any program, with nothing of ours in their way.
    UninstallInterruptCleanup();
    morvel->Run();
}

// The readable name of an exception's dynamic type.
std::string TypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                      &std::free);
    return status == 0 && name ? name.get() : type.name();
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: a closed standard stream must not hand its number
    // to the X connection, and a file-size limit must fail a write, not end us.
    KeepStandardDescriptorsOpen();
    IgnoreFileSizeSignal();
    // Whole lines reach a pipe as they are written, as they do on a terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int code = ExitCode::Unhandled;
    try {
        RunDemo(argc, argv);
    } catch (const THalt& halt) {
        code = halt.ExitCode;
    } catch (const EMorvelError& e) {
        code = ReportUnhandledError(e.Kind(), e.what());
    } catch (const std::exception& e) {
        code = ReportUnhandledError(TypeName(typeid(e)), e.what());
    } catch (...) {
        code = ReportUnhandledError("unknown", "an error of unknown kind");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // End at once: the playback thread may be inside a write, and nothing else
    // needs tearing down.
    std::_Exit(code);
}
