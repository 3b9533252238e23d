// Tests of the registry's key rule: a resource name to the key it is stored under.
#include "uTextureRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Registry, KeyRule)
{
    struct Case {
        std::string name, key;
    };
    const std::vector<Case> cases = {
        {"TEX_BOAT", "boat"},           {"TEX_BACKGROUND", "background"}, {"TEX_", ""},
        {"TEX", ""},                    {"ABC_MiXeD", "mixed"},           {"TEX_\xc4\xd6Z", "\xc4\xd6z"},
        {"TEX_Water-2", "water-2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextureKey(c.name), c.key) << c.name;
}
