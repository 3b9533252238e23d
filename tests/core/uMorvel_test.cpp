// Tests of the controller without X or a sound card: its consistency check
// before the loop.
#include "uMorvel.h"

#include <gtest/gtest.h>

TEST(Controller, RunBeforeLoadingIsAFailedCheck)
{
    TMorvel morvel;
    try {
        morvel.Run();
        FAIL() << "no error raised";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "m\xc3\xb6rvel not initialized (uMorvel, line 167)");
    }
}
