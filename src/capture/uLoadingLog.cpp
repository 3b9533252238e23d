// uLoadingLog: the loaders' lines shown at once or held until loading ends.
#include "uLoadingLog.h"

#include <utility>

TLoadingLog::TLoadingLog(bool verbose, TLogSink show) : Verbose(verbose), Show(std::move(show)) {}

TLogSink TLoadingLog::Sink()
{
    return [this](std::string_view line) { Line(line); };
}

void TLoadingLog::Loaded()
{
    HeldLines.clear();
    HeldLines.shrink_to_fit();
}

void TLoadingLog::Line(std::string_view line)
{
    if (Verbose) {
        Show(line);
        return;
    }
    HeldLines += line;
    HeldLines += '\n';
}
