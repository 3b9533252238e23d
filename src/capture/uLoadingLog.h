// uLoadingLog: what the capture does with the lines the demo's loaders log while
// its assets load. With --verbose they are shown as they come, as the demo shows
// them; otherwise they are held, and given back only when loading fails, so that a
// loader's own account of what it refused still reaches the user with the error.
// Depends on uShared (the sink type).
#pragma once

#include "uShared.h"

#include <string>

class TLoadingLog {
public:
    // verbose: every line goes to show at once; otherwise it is held.
    TLoadingLog(bool verbose, TLogSink show);
    TLoadingLog(const TLoadingLog&) = delete;
    TLoadingLog& operator=(const TLoadingLog&) = delete;

    // The sink to hand the loaders: it refers to this object, which must outlive it.
    TLogSink Sink();
    // Loading went well: the lines held so far are not wanted.
    void Loaded();
    // The lines held since the start or the last Loaded, each with its line end
    // ("" when verbose: those were shown already).
    const std::string& Held() const { return HeldLines; }

private:
    void Line(std::string_view line);

    bool Verbose;
    TLogSink Show;
    std::string HeldLines;
};
