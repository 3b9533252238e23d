// Tests of where the loaders' lines go in the capture: shown at once with
// --verbose, otherwise held and given back only for a loading that fails.
#include "uLoadingLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LoadingLog, LinesAreShownAtOnceWhenVerboseAndOtherwiseHeldUntilLoadingEnds)
{
    struct TCase {
        const char* Name;
        bool Verbose;
        std::vector<std::string> Before; // logged before Loaded (if called)
        bool Loads;                      // Loaded is called after Before
        std::vector<std::string> After;  // logged after that
        std::vector<std::string> Shown;
        std::string Held;
    };
    const std::vector<TCase> cases = {
        {"verbose", true, {"[uFont] a", "[uBMP] b"}, false, {}, {"[uFont] a", "[uBMP] b"}, ""},
        {"verbose, loaded", true, {"[uFont] a"}, true, {"[uMorvel] c"}, {"[uFont] a", "[uMorvel] c"}, ""},
        // A loader that refuses its asset: its line is what the user must see.
        {"quiet, failed", false, {"[uFont] a", "", "[uBMP] LoadTexture: ERROR: refused"}, false, {}, {},
         "[uFont] a\n\n[uBMP] LoadTexture: ERROR: refused\n"},
        {"quiet, loaded", false, {"[uFont] a", "[uBMP] b"}, true, {}, {}, ""},
        // Only what came after the last Loaded is held.
        {"quiet, failed after loading", false, {"[uFont] a"}, true, {"[uMorvel] c"}, {}, "[uMorvel] c\n"},
        {"quiet, nothing", false, {}, false, {}, {}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> shown;
        TLoadingLog log(c.Verbose, [&shown](std::string_view line) { shown.emplace_back(line); });
        // The loaders get copies of the sink.
        const TLogSink sink = log.Sink();
        for (const std::string& line : c.Before)
            sink(line);
        if (c.Loads)
            log.Loaded();
        const TLogSink copy = sink;
        for (const std::string& line : c.After)
            copy(line);
        EXPECT_EQ(shown, c.Shown);
        EXPECT_EQ(log.Held(), c.Held);
    }
}

} // namespace
