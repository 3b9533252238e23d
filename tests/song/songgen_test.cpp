// Tests of the song generator's parts: reading scores (placement, holds, chords,
// repeats, errors with their line) and rendering (loop folding, peak, DC) on
// tiny scores made here.
#include "uScore.h"
#include "uSongWave.h"
#include "uSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// A score of two bars of 16 steps, 551.25 frames each, with the text appended.
std::string Score(const std::string& body)
{
    return "title T\nartist A\nlength frames=17640 bars=2 steps=16 tail=0.5\n"
           "instrument lead saw\ninstrument kick kick\n" +
           body;
}

// The name given here is the one expected at the front of error messages, as in "test.score:6:".
TScore Parse(const std::string& text)
{
    std::istringstream in(text);
    return ParseScore(in, "test.score");
}

TEST(NoteNumber, NamesToMidiNumbers)
{
    // The number is 12 * (octave + 1) plus the semitone above C, so A4 is 12 * 5 + 9 = 69.
    // Anything that isn't a capital letter, an optional # or b and a one-digit octave gives -1.
    const std::pair<const char*, int> cases[] = {
        {"A4", 69}, {"C4", 60}, {"C#5", 73}, {"Bb3", 58}, {"G#3", 56}, {"C0", 12},
        {"C", -1},  {"H4", -1}, {"C#", -1},  {"A10", -1}, {"a4", -1},  {"Cx4", -1},
    };
    for (auto [name, number] : cases)
        EXPECT_EQ(NoteNumber(name), number) << name;
}

TEST(ParseScore, PlacesPatternsHoldsChordsAndRepeats)
{
    // A dash lengthens the note before it by one step, a dot is a rest and a colon joins the keys
    // of a chord. A4 with two dashes lasts 3 steps; the chord at step 4 with eleven dashes lasts
    // 12.
    TScore score = Parse(Score("pattern p   # a comment\n"
                               "  A4 - - . G#4:C5 - - - - - - - - - - -\n"
                               "end\n"
                               "pattern drums\n"
                               "  X . o . x . . . . . . . . . . .\n"
                               "end\n"
                               "section one 2\n"
                               "  lead p\n"
                               "  kick _ drums\n"
                               "  sweep lead cutoff 0.5 1.5\n"
                               "end\n"));
    EXPECT_EQ(score.Title, "T");
    EXPECT_EQ(score.Artist, "A");
    EXPECT_EQ(score.Frames, 17640);
    EXPECT_EQ(score.StepFrame(32), 17640);
    // The exact place is 551.25. Adding up whole steps of 551 would reach 17632 at step 32, eight
    // frames short, so positions must come from the step number.
    EXPECT_EQ(score.StepFrame(1), 551);

    struct TExpected {
        int Instrument;
        std::int64_t Step, Length;
        int Key;
        double Velocity;
    };
    // The one-bar pattern repeats for the second bar; the kick waits one bar.
    const TExpected expected[] = {
        {0, 0, 3, 69, 0.8},  {0, 4, 12, 68, 0.8},  {0, 4, 12, 72, 0.8},
        {0, 16, 3, 69, 0.8}, {0, 20, 12, 68, 0.8}, {0, 20, 12, 72, 0.8},
        {1, 16, 1, -1, 1.0}, {1, 18, 1, -1, 0.45}, {1, 20, 1, -1, 0.8},
    };
    // Fatal, because the loop below indexes Notes by the size of the expected table.
    ASSERT_EQ(score.Notes.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const TNote& n = score.Notes[i];
        EXPECT_EQ(n.Instrument, expected[i].Instrument) << i;
        EXPECT_EQ(n.Step, expected[i].Step) << i;
        EXPECT_EQ(n.Length, expected[i].Length) << i;
        EXPECT_EQ(n.Key, expected[i].Key) << i;
        EXPECT_DOUBLE_EQ(n.Velocity, expected[i].Velocity) << i;
    }
    ASSERT_EQ(score.Sweeps.size(), 1u);
    EXPECT_TRUE(score.Sweeps[0].Cutoff);
    EXPECT_EQ(score.Sweeps[0].FromStep, 0);
    // The sweep spans its whole section, two bars of 16 steps.
    EXPECT_EQ(score.Sweeps[0].ToStep, 32);
}

TEST(ParseScore, CutsAPatternLongerThanItsSection)
{
    // The pattern has two bars but the sections one each. Section b starts the pattern again at
    // its first bar, so A4 (69) sounds twice and B4 never.
    TScore score = Parse(Score("pattern long\n"
                               "  A4 - - - - - - - - - - - - - - -\n"
                               "  B4 - - - - - - - - - - - - - - -\n"
                               "end\n"
                               "section a 1\n  lead long\nend\n"
                               "section b 1\n  lead long\nend\n"));
    ASSERT_EQ(score.Notes.size(), 2u);
    EXPECT_EQ(score.Notes[0].Key, 69);
    EXPECT_EQ(score.Notes[1].Key, 69);
    EXPECT_EQ(score.Notes[1].Step, 16);
    EXPECT_EQ(score.Notes[1].Length, 16);
}

TEST(ParseScore, RefusesMalformedScoresNamingTheLine)
{
    const std::string bar = "  A4 . . . . . . . . . . . . . . .\n";
    const std::pair<std::string, std::string> cases[] = {
        {"tempo 120\n", "test.score:6: unknown directive \"tempo\""},
        {"instrument x saw volume=2\n", "test.score:6: unknown setting \"volume\""},
        {"instrument x flute\n", "unknown voice \"flute\""},
        {"instrument lead saw\n", "instrument \"lead\" given twice"},
        {"instrument x saw pan=2\n", "pan must lie between -1 and 1"},
        {"instrument x saw gain=loud\n", "\"loud\" is not a number"},
        {"pattern p\n  A4 . .\nend\n", "test.score:8: pattern \"p\" has 3 steps"},
        {"pattern p\n  - . . . . . . . . . . . . . . .\nend\n", "test.score:7: \"-\" holds nothing"},
        {"pattern p\n  H4 . . . . . . . . . . . . . . .\nend\n", "\"H4\" is not a note"},
        {"pattern p\n" + bar, "pattern \"p\" has no end"},
        {"pattern p\n" + bar + "end\nsection s 2\n  flute p\nend\n", "test.score:10: unknown instrument"},
        {"section s 2\n  lead q\nend\n", "test.score:7: unknown pattern \"q\""},
        {"pattern p\n" + bar + "end\nsection s 1\n  lead p\nend\n", "the sections hold 1 bars, the length says 2"},
        {"section s 3\nend\n", "the sections run past the last bar"},
        {"pattern d\n  x . . . . . . . . . . . . . . .\nend\nsection s 2\n  lead d\nend\n",
         "a drum hit on the pitched instrument \"lead\""},
        {"section s 2\n  sweep lead pitch 1 2\nend\n", "expected: sweep <instrument> cutoff|gain"},
    };
    for (const auto& [body, message] : cases) {
        try {
            Parse(Score(body));
            // Not fatal, so the remaining cases still run after a score is wrongly accepted.
            ADD_FAILURE() << "accepted: " << body;
        } catch (const EScoreError& error) {
            // The wanted text may be any part of the message, which lets some cases leave out the
            // file and line.
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos)
                << "got: " << error.what() << "\nwanted: " << message;
        }
    }
}

TEST(ParseScore, NeedsLengthTitleAndArtist)
{
    // These scores are written out whole because Score would supply the directives that are meant
    // to be missing: here the length, next the artist, then the length again.
    EXPECT_THROW(Parse("title T\nartist A\n"), EScoreError);
    EXPECT_THROW(Parse("title T\nlength frames=17640 bars=1\nsection s 1\nend\n"), EScoreError);
    EXPECT_THROW(Parse("title T\nartist A\npattern p\nend\n"), EScoreError);
    // A file that can't be opened must raise the same error type as a malformed score.
    EXPECT_THROW(LoadScore("/nonexistent/none.score"), EScoreError);
}

// The peak and the fold of the tail: a long note in the last step must ring on
// at the start of the song, so the loop has no gap and no jump.
TEST(RenderScore, FoldsTheTailOntoTheStartAndSetsThePeak)
{
    // The pad waits one bar and plays in the last step of the next, step 31. That is frame 17088
    // of 17640, so little more than 550 frames remain and the release has to continue at the
    // start.
    TScore score = Parse("title T\nartist A\nlength frames=17640 bars=2 steps=16 tail=1\n"
                         "master peak=-3\n"
                         "instrument pad saw attack=0.01 release=0.6 unison=3 detune=10 spread=1\n"
                         "pattern last\n  . . . . . . . . . . . . . . . A3\nend\n"
                         "section s 2\n  pad _ last\nend\n");
    TStereoSound sound = RenderScore(score);
    ASSERT_EQ(sound.Left.size(), 17640u);
    ASSERT_EQ(sound.Right.size(), 17640u);

    double peak = 0, startLevel = 0, sumL = 0, side = 0;
    for (std::size_t i = 0; i < sound.Left.size(); ++i) {
        // One peak is taken over both channels. The casts are there because max over a list needs
        // a single type.
        peak = std::max({peak, double(std::fabs(sound.Left[i])), double(std::fabs(sound.Right[i]))});
        sumL += sound.Left[i];
        side += std::fabs(sound.Left[i] - sound.Right[i]);
    }
    // No note begins before step 31, so sound in these first frames can come only from the folded
    // tail.
    for (std::size_t i = 0; i < 2000; ++i)
        startLevel = std::max(startLevel, double(std::fabs(sound.Left[i])));
    // The score asks for a peak of -3 dB, which is about 0.708 of full scale.
    EXPECT_NEAR(peak, std::pow(10.0, -3.0 / 20.0), 1e-4);
    EXPECT_GT(startLevel, 0.05) << "the release of the last note is missing from the start";
    EXPECT_LT(std::fabs(sumL / 17640.0), 1e-4);
    EXPECT_GT(side, 1.0) << "spread unison voices should differ left and right";

    double typical = 0;
    // Averages the 199 steps between the last 200 frames, as a measure of how large a jump at the
    // loop point may be.
    for (std::size_t i = 17640 - 200; i + 1 < 17640; ++i)
        typical += std::fabs(sound.Left[i + 1] - sound.Left[i]);
    typical /= 199.0;
    EXPECT_LE(std::fabs(sound.Left[0] - sound.Left[17639]), 2.0 * typical);

    // Rendering the same score again must match exactly, so no state such as a running random
    // generator may carry over between calls.
    TStereoSound again = RenderScore(score);
    EXPECT_TRUE(again.Left == sound.Left && again.Right == sound.Right);
}

TEST(EncodeSongWave, RoundsSamplesAndRefusesATagTooLong)
{
    TStereoSound sound;
    sound.Left = {0.5f, -1.0f};
    sound.Right = {1.5f, 0.0f};
    auto bytes = EncodeSongWave(sound, 44100, "T", "A");
    // The 44-byte header, two frames of 4 bytes, the 8-byte header of the tag chunk, and its body
    // of fixed size.
    ASSERT_EQ(bytes.size(), 44u + 8u + 8u + SongTagBodySize);
    // Samples alternate left and right, so indices 0 to 3 are 0.5, 1.5, -1.0 and 0.0.
    auto sample = [&](std::size_t i) { return std::int16_t(bytes[44 + 2 * i] | (bytes[45 + 2 * i] << 8)); };
    // The scale is 32767: 0.5 gives 16383.5, and -1.0 gives -32767 rather than -32768.
    EXPECT_EQ(sample(0), 16384);  // 0.5 rounds to nearest
    EXPECT_EQ(sample(1), 32767);  // clamped
    EXPECT_EQ(sample(2), -32767);
    EXPECT_EQ(sample(3), 0);
    // The tag header takes 10 bytes and each text frame 11 besides its text. Thirty characters
    // need 62 bytes, more than the 58 the song file test expects, while the 26 below fill them
    // exactly.
    EXPECT_THROW(EncodeSongWave(sound, 44100, std::string(20, 't'), std::string(10, 'a')),
                 std::runtime_error);
    EXPECT_NO_THROW(EncodeSongWave(sound, 44100, std::string(16, 't'), std::string(10, 'a')));
}

} // namespace
