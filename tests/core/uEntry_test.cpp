// Tests of the entry's rules: the banner's shape, the device argument, and
// --help and --version.
#include "uEntry.h"
#include "uShared.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Banner, ElevenLinesWithTheHintFirst)
{
    // The order is fixed: the hint, a text line with its arrow line, a blank, then a heading over
    // two indented library entries, each with its own arrow line and a blank after it.
    const auto& lines = BannerLines();
    // ASSERT rather than EXPECT: a shorter list must end the test here, before the indexing below
    // runs past its end.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "hint: --device <alsa device>");
    EXPECT_FALSE(lines[1].empty());
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with";
    // anything else gives npos.
    EXPECT_EQ(lines[2].rfind("  -> ", 0), 0u);
    EXPECT_EQ(lines[3], "");
    EXPECT_FALSE(lines[4].empty());
    EXPECT_EQ(lines[5].rfind("    ", 0), 0u);
    EXPECT_NE(lines[5].find("FreeType"), std::string::npos);
    EXPECT_EQ(lines[6].rfind("      -> ", 0), 0u);
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8].rfind("    ", 0), 0u);
    EXPECT_NE(lines[8].find("ALSA"), std::string::npos);
    EXPECT_EQ(lines[9].rfind("      -> ", 0), 0u);
    EXPECT_EQ(lines[10], "");
}

TEST(ParseDeviceArgument, Table)
{
    struct Case {
        std::vector<const char*> args;
        std::string expected;
    };
    // Longer than the 255 characters ShortString keeps, so a device name cut on the way would
    // show. It must outlive the cases, which hold only its c_str() pointer.
    const std::string longName(300, 'd');
    // A value is consumed with its option: in "--device --device pulse" the second word is the
    // name and "pulse" is ignored. With several pairs the last wins, and an option without a value
    // changes nothing. Unlike in ParseEntryRequest, argv[0] counts here, so "--device first"
    // yields "first".
    const std::vector<Case> cases = {
        {{"demo"}, "default"},
        {{"demo", "--device", "hw:1"}, "hw:1"},
        {{"demo", "-x", "--device", "hw:1", "other"}, "hw:1"},
        {{"demo", "--device"}, "default"},
        {{"demo", "--device", "--device"}, "--device"},
        {{"demo", "--device", "--device", "pulse"}, "--device"},
        {{"demo", "--device", "a", "--device", "b"}, "b"},
        {{"demo", "--Device", "hw:1"}, "default"},
        {{"demo", "--device=hw:1"}, "default"},
        {{"--device", "first"}, "first"},
        {{"demo", "--device", longName.c_str()}, longName},
    };
    for (const auto& c : cases) {
        // Set anew for each case, because the parser leaves the string alone when it finds no
        // complete pair.
        std::string device = "default";
        // The vector has no null pointer after its last element, as a real argv would, so the
        // count alone bounds the scan.
        ParseDeviceArgument(device, static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(device, c.expected) << "with " << c.args.size() << " arguments";
    }
    EXPECT_EQ(ShortString(longName).size(), 255u);
}

TEST(ParseEntryRequest, HelpOrVersionAnywhereTheFirstCountsADevicesValueIsNone)
{
    struct Case {
        std::vector<const char*> args;
        TEntryRequest expected;
    };
    // In "--device --device --version" the second word is the first one's value, so the scan goes
    // on at "--version" and finds it.
    const std::vector<Case> cases = {
        {{"demo"}, TEntryRequest::RunDemo},
        {{"demo", "--help"}, TEntryRequest::Help},
        {{"demo", "--version"}, TEntryRequest::Version},
        {{"demo", "-x", "launcher", "--help", "more"}, TEntryRequest::Help},
        {{"demo", "--device", "hw:1", "--version"}, TEntryRequest::Version},
        {{"demo", "--version", "--help"}, TEntryRequest::Version},
        {{"demo", "--help", "--version"}, TEntryRequest::Help},
        // The value of --device is the device's, whatever it reads.
        {{"demo", "--device", "--help"}, TEntryRequest::RunDemo},
        {{"demo", "--device", "--device", "--version"}, TEntryRequest::Version},
        // Only the exact words: GNU's abbreviations and other spellings are ignored.
        {{"demo", "--hel"}, TEntryRequest::RunDemo},
        {{"demo", "-h"}, TEntryRequest::RunDemo},
        {{"demo", "--Help"}, TEntryRequest::RunDemo},
        {{"demo", "--version=1"}, TEntryRequest::RunDemo},
        // argv[0] is the program's path, never an option.
        {{"--help"}, TEntryRequest::RunDemo},
    };
    for (const auto& c : cases) {
        // Joined so that a failure shows the whole command line.
        std::string joined;
        for (const char* a : c.args)
            joined += std::string(a) + " ";
        EXPECT_EQ(ParseEntryRequest(static_cast<int>(c.args.size()), c.args.data()), c.expected) << joined;
    }
}

TEST(DemoHelp, TheOptionTheKeysTheExitCodesAndTheManualPage)
{
    const std::string help = DemoHelp();
    EXPECT_EQ(help.rfind("usage: nalvo-rumo-mrvel [--device NAME]\n", 0), 0u) << help;
    // The manual page's entry includes its newline, so nothing may follow the name on that line.
    for (const char* part : {"--device NAME", "--help", "--version", "Escape", "Exit status: 0", "217",
                             "man 6 nalvo-rumo-mrvel\n"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    EXPECT_EQ(help.back(), '\n');
    // Only the name and the space after it are fixed; the version itself may change without
    // breaking the test.
    EXPECT_EQ(DemoVersion().rfind("nalvo-rumo-mrvel ", 0), 0u);
}
