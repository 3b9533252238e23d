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
#include "uMorvel.h"
#include "uScene.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWater.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// One texture uploaded as a whole, nearest sampling, as the loaders upload theirs.
GLuint UploadWhole(const TUInt8DynArray& pixels, std::int32_t width, std::int32_t height, GLenum format, bool clamp)
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, format, GL_UNSIGNED_BYTE, pixels.Data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (clamp) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return id;
}

// One textured quad, texture (s0, t0) at (x0, y0) to (s1, t1) at (x1, y1).
void Quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1)
{
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
    glEnd();
}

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

// The reference's own textures, uploaded whole from the kept pixel arrays.
struct TReferenceTextures {
    GLuint Sky = 0, Sun = 0, Boat = 0, Water = 0, Atlas = 0;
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
        AddSceneRenderers(*Morvel);
        Morvel->Display->Show();
        testing::internal::GetCapturedStdout();
        CurrentScene = 0;
        for (const IRendererRef& r : Morvel->Renderers) {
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
        const auto whole = [](const char* name) {
            const TTexture t = Morvel->GetTexture(name);
            return UploadWhole(t.Pixels, t.Width, t.Height, GL_BGRA, false);
        };
        Reference.Sky = whole("background");
        Reference.Sun = whole("sun");
        Reference.Boat = whole("boat");
        Reference.Water = whole("water");
        const TTextureAtlas& atlas = Morvel->Atlas;
        ASSERT_EQ(atlas.Pixels.Length(), std::size_t{8192} * 8192 * 4);
        Reference.Atlas = UploadWhole(atlas.Pixels, atlas.Width, atlas.Height, GL_RGBA, true);
        Morvel->FrameStep = 0.016;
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
            total += Morvel->Atlas.Glyphs[code].Advance;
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
        ScrollFinished = false;
        Character->CharIndex = m.CharIndex;
        Character->Elapsed = m.Elapsed;
        Character->PosX = m.PosX;
        Character->PosY = m.PosY;
    }

    // The same frame the plain way, from the state the demo's frame started from
    // (and, for the water and the digit, the state its layers drew with).
    static void DrawReference(const TMoment& m, std::int32_t width, std::int32_t height)
    {
        const auto t = static_cast<double>(m.Clock);
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        glBindTexture(GL_TEXTURE_2D, Reference.Sky);
        Quad(-1, -1, 1, 1, 0, 0, 1, 1);

        const TSunPlacement sp = SunMotion(t, t);
        glPushMatrix();
        glOrtho(0.0, ScreenWidth, 0.0, ScreenHeight, -1.0, 1.0);
        glBindTexture(GL_TEXTURE_2D, Reference.Sun);
        glColor3f(0, 0, 0);
        const auto spx = static_cast<float>(sp.PivotX), spy = static_cast<float>(sp.PivotY);
        glTranslatef(spx, spy, 0);
        glRotatef(static_cast<float>(sp.Angle), 0, 0, 1);
        glScalef(static_cast<float>(SunScaleX), static_cast<float>(SunScaleY), 0);
        glTranslatef(-spx, -spy, 0);
        const auto left = static_cast<float>(sp.QuadLeft), right = static_cast<float>(sp.QuadRight);
        Quad(left, static_cast<float>(sp.ShadowBottom), right, static_cast<float>(sp.ShadowTop), 0, 0, 1, 1);
        glColor4f(1, 1, 1, 1);
        Quad(left, static_cast<float>(sp.SunBottom), right, static_cast<float>(sp.SunTop), 0, 0, 1, 1);
        glPopMatrix();

        const TBoatPose bp = BoatMotion(m.BoatPosition, t, Boat->Texture.Width, Boat->Texture.Height);
        glPushMatrix();
        glOrtho(0.0, ScreenWidth, 0.0, ScreenHeight, -1.0, 1.0);
        glBindTexture(GL_TEXTURE_2D, Reference.Boat);
        const auto bpx = static_cast<float>(bp.PivotX), bpy = static_cast<float>(bp.PivotY);
        glTranslatef(bpx, bpy, 0);
        glRotatef(static_cast<float>(bp.Angle), 0, 0, 1);
        glScalef(1, 1, 0);
        glTranslatef(-bpx, -bpy, 0);
        Quad(static_cast<float>(bp.X0), static_cast<float>(bp.Y0), static_cast<float>(bp.X1),
             static_cast<float>(bp.Y1), 0, 0, 1, 1);
        glPopMatrix();

        glBindTexture(GL_TEXTURE_2D, Reference.Water);
        Quad(-1, -1, 1, static_cast<float>(3.0 + Water->Offset), 0, 0, 1, 1);

        glPushMatrix();
        glOrtho(0.0, ScreenWidth, 0.0, ScreenHeight, -1.0, 1.0);
        glBindTexture(GL_TEXTURE_2D, Reference.Atlas);
        auto pen = static_cast<double>(m.ScrollPosition);
        // Every glyph of the text, with the texture coordinates of its record in
        // the whole atlas, the baseline 100 units up.
        for (const char byte : Scroller->Text) {
            const TGlyphInfo& g = Morvel->Atlas.Glyphs[static_cast<unsigned char>(byte)];
            const double x = pen + g.BearingX, y = ScrollerBaseline - (g.Height - g.BearingY);
            Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + g.Width),
                 static_cast<float>(y + g.Height), static_cast<float>(g.TexLeft), static_cast<float>(g.TexBottom),
                 static_cast<float>(g.TexRight), static_cast<float>(g.TexTop));
            pen += g.Advance;
        }
        glPopMatrix();

        if (const auto pose = Character->Pose()) {
            const TGlyphInfo& g = *pose->Glyph;
            glPushMatrix();
            glOrtho(0.0, ScreenWidth, 0.0, ScreenHeight, -1.0, 1.0);
            glColor4f(1, 1, 1, pose->Alpha);
            const double cx = pose->X + pose->W * 0.5, cy = pose->Y + pose->H * 0.5;
            glTranslated(cx, cy, 0);
            glScaled(pose->Scale, pose->Scale, 0);
            glTranslated(-cx, -cy, 0);
            Quad(static_cast<float>(pose->X), static_cast<float>(pose->Y), static_cast<float>(pose->X + pose->W),
                 static_cast<float>(pose->Y + pose->H), static_cast<float>(g.TexLeft),
                 static_cast<float>(g.TexBottom), static_cast<float>(g.TexRight), static_cast<float>(g.TexTop));
            glColor4f(1, 1, 1, 1);
            glPopMatrix();
        }
    }

    static std::vector<std::uint8_t> ReadBack(std::int32_t width, std::int32_t height)
    {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Draws the moment both ways at one viewport size and compares the read-backs.
    static void ExpectSameFrame(const TMoment& m, std::int32_t width, std::int32_t height)
    {
        SCOPED_TRACE(std::string(m.What) + " at " + std::to_string(width) + "x" + std::to_string(height));
        Enter(m);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        Morvel->DrawFrame(width, height);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<std::uint8_t> ours = ReadBack(width, height);
        // The layers have stepped; the boat and the scroller drew from where they were.
        EXPECT_EQ(Boat->Position, m.BoatPosition + BoatStep);
        DrawReference(m, width, height);
        const std::vector<std::uint8_t> reference = ReadBack(width, height);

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
    static inline TReferenceTextures Reference;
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
