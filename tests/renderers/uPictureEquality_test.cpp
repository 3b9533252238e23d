// The picture on screen is the one the plain way of drawing gives. Frames of the
// demo's own layers (the real pictures and font atlas, loaded from the resources
// this test carries as the demo does) are read back and compared, byte for byte,
// with frames of a reference that draws every layer whole: each quad complete and
// blended, every texture uploaded anew in full from the kept pixel arrays (the
// atlas as one 8192 x 8192 texture), the buffer cleared first. Several moments:
// the sun rocked both ways and lifted, the boat tilted, the greeting crossing the
// screen, a digit at several stages of its fade; at the window's size and at
// other viewport sizes. Needs an X server with GLX.
#include "uBoat.h"
#include "uCharacter.h"
#include "uGLX.h"
#include "uMorvel.h"
#include "uScene.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWater.h"

#include "support/TestReferenceFrame.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// What a frame draws: the clock reading and the layers' state as the frame finds it.
struct TMoment {
    const char* What;
    std::uint64_t Clock;
    double BoatPosition;
    double WaterOffset;
    std::int64_t ScrollPosition;
    std::int64_t CharIndex; // 0: no digit
    double Elapsed;         // the digit's time before this frame's update
    std::int64_t PosX, PosY;
};

class PictureEquality : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testing::internal::CaptureStdout();
        Morvel = new TMorvel(); // lives until the end, as in the demo
        // The null device takes the song's configuration without a sound server.
        Morvel->Create("null");
        Morvel->LoadResources();
        Morvel->Display->Show();
        testing::internal::GetCapturedStdout();
        for (const IRendererRef& r : Morvel->Scene->Renderers) {
            if (auto p = std::dynamic_pointer_cast<TSunRenderer>(r))
                Sun = p.get();
            if (auto p = std::dynamic_pointer_cast<TBoatRenderer>(r))
                Boat = p.get();
            if (auto p = std::dynamic_pointer_cast<TWaterRenderer>(r))
                Water = p.get();
            if (auto p = std::dynamic_pointer_cast<TScrollerRenderer>(r))
                Scroller = p.get();
            if (auto p = std::dynamic_pointer_cast<TCharacterRenderer>(r))
                Character = p.get();
        }
        ASSERT_EQ(Morvel->Scene->Atlas.Pixels.Length(), std::size_t{8192} * 8192 * 4);
        Reference = new TReferenceFrame(*Morvel->Scene, Scroller->Text);
        // Pen positions that put the greeting's first letter beyond ASCII (an
        // umlaut) near the middle of the screen, and the text's end near its left.
        double before = 0.0, total = 0.0;
        bool found = false;
        for (const char byte : Scroller->Text) {
            const auto code = static_cast<unsigned char>(byte);
            if (code >= 128 && !found) {
                before = total;
                found = true;
            }
            total += Morvel->Scene->Atlas.Glyphs[code].Advance;
        }
        ASSERT_TRUE(found);
        UmlautPen = static_cast<std::int64_t>(900.0 - before);
        EndPen = static_cast<std::int64_t>(700.0 - total);
    }

    // Puts the layers into the moment's state; the clock reads the same millisecond throughout.
    static void Enter(const TMoment& m)
    {
        const std::uint64_t t = m.Clock;
        Sun->Clock = [t] { return t; };
        Boat->Clock = [t] { return t; };
        Water->Clock = [t] { return t; };
        Boat->Position = m.BoatPosition;
        Water->Offset = m.WaterOffset;
        Scroller->Position = m.ScrollPosition;
        Morvel->Scene->ScrollFinished = false;
        Character->CharIndex = m.CharIndex;
        Character->Elapsed = m.Elapsed;
        Character->PosX = m.PosX;
        Character->PosY = m.PosY;
    }

    // The state the demo's frame drew with: the moment's, and for the water and
    // the digit what their layers drew with after their step and update.
    static TReferenceState Drawn(const TMoment& m)
    {
        return {m.Clock, m.BoatPosition, Water->Offset, m.ScrollPosition, Character->Pose()};
    }

    // Draws the moment both ways at one viewport size and compares the read-backs.
    static void ExpectSameFrame(const TMoment& m, std::int32_t width, std::int32_t height)
    {
        SCOPED_TRACE(std::string(m.What) + " at " + std::to_string(width) + "x" + std::to_string(height));
        Enter(m);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        Morvel->Scene->DrawFrame(width, height, 0.016);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<std::uint8_t> ours = ReadBackRGBA(width, height);
        // The layers have stepped; the boat and the scroller drew from where they were.
        EXPECT_EQ(Boat->Position, m.BoatPosition + BoatStep);
        Reference->Draw(Drawn(m), width, height);
        const std::vector<std::uint8_t> reference = ReadBackRGBA(width, height);

        std::size_t differing = 0, first = 0;
        for (std::size_t i = 0; i < ours.size(); i += 4)
            if (ours[i] != reference[i] || ours[i + 1] != reference[i + 1] || ours[i + 2] != reference[i + 2] ||
                ours[i + 3] != reference[i + 3]) {
                if (differing++ == 0)
                    first = i / 4;
            }
        EXPECT_EQ(differing, 0u) << "pixels differ; the first at (" << first % static_cast<std::size_t>(width)
                                 << ", " << first / static_cast<std::size_t>(width) << ")";
        // A frame that is only cleared would compare equal too: the moment must show its layers.
        std::size_t lit = 0;
        for (std::size_t i = 0; i < ours.size(); i += 4)
            lit += (ours[i] | ours[i + 1] | ours[i + 2]) != 0 ? 1 : 0;
        EXPECT_GT(lit, ours.size() / 4 / 2);
    }

    static inline std::int64_t UmlautPen = 0, EndPen = 0;
    static inline TMorvel* Morvel = nullptr;
    static inline TSunRenderer* Sun = nullptr;
    static inline TBoatRenderer* Boat = nullptr;
    static inline TWaterRenderer* Water = nullptr;
    static inline TScrollerRenderer* Scroller = nullptr;
    static inline TCharacterRenderer* Character = nullptr;
    static inline TReferenceFrame* Reference = nullptr;
};

// Clock readings: the sun's lift follows sin(t / 1000), its rocking 10 sin(t / 400),
// the boat's tilt 5 (sin(t / 200) + 1).
std::vector<TMoment> Moments(std::int64_t umlautPen, std::int64_t endPen)
{
    return {
        {"the first frame: boat at -400, upright sun, text beyond the right edge", 0, -400.0, -1.5, 2160, 0, 0.0, 0,
         0},
        {"sun rocked 10 degrees counter-clockwise, shadow lifted; boat tilted 10 degrees; greeting on screen", 628,
         300.0, -1.497, 400, 0, 0.0, 0, 0},
        {"sun rocked clockwise, shadow low; boat tilted; a digit just shown", 1885, 910.25, -0.9, -2300, 1, 0.0,
         1300, 640},
        {"a digit half faded at scale 1.3; tree line low; an umlaut of the greeting", 101234, 1500.5, -2.2,
         umlautPen, 7, 0.484, 250, 880},
        {"a digit nearly gone; boat leaving on the right; the greeting's end", 777777, 1800.75, -1.1, endPen, 19,
         0.974, 1590, 601},
    };
}

TEST_F(PictureEquality, AtTheWindowsSize)
{
    Morvel->Display->RefreshSize();
    for (const TMoment& m : Moments(UmlautPen, EndPen))
        ExpectSameFrame(m, Morvel->Display->Width, Morvel->Display->Height);
}

TEST_F(PictureEquality, AtOtherViewportSizes)
{
    Morvel->Display->RefreshSize();
    // Smaller than 16:9, wider, taller, and odd sizes, all within the window.
    const std::int32_t sizes[][2] = {{1280, 720}, {1001, 563}, {1600, 600}, {700, 1000}, {333, 187}};
    for (const auto& s : sizes) {
        ASSERT_LE(s[0], Morvel->Display->Width);
        ASSERT_LE(s[1], Morvel->Display->Height);
        for (const TMoment& m : Moments(UmlautPen, EndPen))
            ExpectSameFrame(m, s[0], s[1]);
    }
}

} // namespace
