// bench-frame: the cost of one frame of the demo (TMorvel::RenderFrame with all
// six layers, unpaced) against a bare GL loop in the same process that draws the
// same textured, blended quads with the same textures in the same order: one
// vertex array, one draw call per layer, the corners worked out on the CPU by the
// layers' own motion functions. Depends on uBench, the demo's units, Xlib and GLX.
#include "uBench.h"

#include "uBoat.h"
#include "uCharacter.h"
#include "uScroller.h"
#include "uSun.h"
#include "uWater.h"

#include <X11/Xlib.h>
#include <GL/gl.h>
#include <GL/glx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int WarmUpFrames = 8;
constexpr int TimedFrames = 15;
constexpr int Rounds = 8; // short rounds, alternating, so a busy moment of the machine hits both sides alike
constexpr double FrameStep = 0.016;
// The scroller's pen at the start of each round: the line then crosses the screen.
constexpr std::int64_t ScrollerStart = 0;
constexpr double DegreesToRadians = 3.14159265358979323846 / 180.0;

// One vertex of the floor: texture coordinate, then position in device coordinates.
struct TVertex {
    GLfloat S, T, X, Y;
};

// A 2D affine map: x' = A x + B y + E, y' = C x + D y + F.
struct TAffine {
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
};

// The virtual screen's projection after a rotation by angle degrees and a scale
// (sx, sy) about the pivot (px, py), as the layers set up their matrices.
TAffine VirtualToDevice(double px, double py, double angle, double sx, double sy)
{
    const double c = std::cos(angle * DegreesToRadians), s = std::sin(angle * DegreesToRadians);
    const double kx = 2.0 / ScreenWidth, ky = 2.0 / ScreenHeight;
    TAffine m;
    m.A = kx * c * sx;
    m.B = -kx * s * sy;
    m.C = ky * s * sx;
    m.D = ky * c * sy;
    m.E = kx * (px - (c * sx * px - s * sy * py)) - 1.0;
    m.F = ky * (py - (s * sx * px + c * sy * py)) - 1.0;
    return m;
}

// The vertex array of one frame and its draw calls (one per layer part).
struct TFloorFrame {
    struct TBatch {
        GLuint Texture;
        std::size_t First, Count;
        GLfloat R, G, B, A;
    };
    std::vector<TVertex> Vertices;
    std::array<TBatch, 8> Batches{};
    std::size_t BatchCount = 0;

    // Starts a draw call with its texture and colour.
    void Begin(GLuint texture, GLfloat r, GLfloat g, GLfloat b, GLfloat a)
    {
        Batches[BatchCount++] = {texture, Vertices.size(), 0, r, g, b, a};
    }
    // Appends one quad (left, bottom)-(right, top) to the current draw call.
    void Quad(const TAffine& m, double l, double b, double r, double t, float sl, float sb, float sr, float st)
    {
        const auto put = [&](double x, double y, float s, float tt) {
            Vertices.push_back({s, tt, static_cast<GLfloat>(m.A * x + m.B * y + m.E),
                                static_cast<GLfloat>(m.C * x + m.D * y + m.F)});
        };
        put(l, b, sl, sb);
        put(r, b, sr, sb);
        put(r, t, sr, st);
        put(l, t, sl, st);
        Batches[BatchCount - 1].Count += 4;
    }
};

// What moves from frame to frame in the floor, started where the demo's layers are.
struct TFloorState {
    double BoatX = 0;
    double WaterOffset = 0;
    double ScrollPen = 0;
};

// The demo's six layers, found in the controller's list.
struct TLayers {
    std::shared_ptr<TBoatRenderer> Boat;
    std::shared_ptr<TWaterRenderer> Water;
    std::shared_ptr<TScrollerRenderer> Scroller;
    std::shared_ptr<TCharacterRenderer> Character;
    GLuint Background = 0, Sun = 0;
};

// Fills the floor's vertex array with the quads of one frame, in the layers' order.
void BuildFloorFrame(TFloorFrame& f, TFloorState& s, const TLayers& layers, TCharacterRenderer& character,
                     const TTextureAtlas& atlas, GLuint boatTexture, GLuint waterTexture)
{
    f.Vertices.clear(); // keeps its capacity: nothing is allocated per frame
    f.BatchCount = 0;
    const TAffine identity;
    const double now = static_cast<double>(MonotonicMilliseconds());

    f.Begin(layers.Background, 1, 1, 1, 1);
    f.Quad(identity, -1, -1, 1, 1, 0, 0, 1, 1);

    const TSunPlacement sp = SunMotion(now, now);
    const TAffine sunMap = VirtualToDevice(sp.PivotX, sp.PivotY, sp.Angle, SunScaleX, SunScaleY);
    f.Begin(layers.Sun, 0, 0, 0, 1);
    f.Quad(sunMap, sp.QuadLeft, sp.ShadowBottom, sp.QuadRight, sp.ShadowTop, 0, 0, 1, 1);
    f.Begin(layers.Sun, 1, 1, 1, 1);
    f.Quad(sunMap, sp.QuadLeft, sp.SunBottom, sp.QuadRight, sp.SunTop, 0, 0, 1, 1);

    const TBoatPose bp = BoatMotion(s.BoatX, now, layers.Boat->Texture.Width, layers.Boat->Texture.Height);
    s.BoatX += BoatStep;
    f.Begin(boatTexture, 1, 1, 1, 1);
    f.Quad(VirtualToDevice(bp.PivotX, bp.PivotY, bp.Angle, 1, 1), bp.X0, bp.Y0, bp.X1, bp.Y1, 0, 0, 1, 1);

    s.WaterOffset += WaterOffsetStep(now);
    f.Begin(waterTexture, 1, 1, 1, 1);
    f.Quad(identity, -1, -1, 1, 3.0 + s.WaterOffset, 0, 0, 1, 1);

    const TAffine ortho = VirtualToDevice(0, 0, 0, 1, 1);
    double pen = s.ScrollPen;
    s.ScrollPen -= static_cast<double>(ScrollStep);
    f.Begin(static_cast<GLuint>(atlas.TextureID), 1, 1, 1, 1);
    for (const char byte : layers.Scroller->Text) {
        const TGlyphInfo& glyph = atlas.Glyphs[static_cast<unsigned char>(byte)];
        const TGlyphQuad q = GlyphQuadAt(atlas, glyph, pen, ScrollerBaseline);
        f.Quad(ortho, q.X, q.Y, q.X + q.W, q.Y + q.H, q.TexLeft, q.TexBottom, q.TexRight, q.TexTop);
        pen += glyph.Advance;
    }

    character.Update(FrameStep);
    if (const auto pose = character.Pose()) {
        const TGlyphTexCoords tex = GlyphTexCoords(atlas, *pose->Glyph);
        const double cx = pose->X + pose->W * 0.5, cy = pose->Y + pose->H * 0.5;
        f.Begin(static_cast<GLuint>(atlas.TextureID), 1, 1, 1, pose->Alpha);
        f.Quad(VirtualToDevice(cx, cy, 0, pose->Scale, pose->Scale), pose->X, pose->Y, pose->X + pose->W,
               pose->Y + pose->H, tex.Left, tex.Bottom, tex.Right, tex.Top);
    }
}

// Draws one floor frame: viewport, clear, the draw calls, swap.
void DrawFloorFrame(const TFloorFrame& f, TMrvlDisplay& display)
{
    glViewport(0, 0, display.Width, display.Height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glVertexPointer(2, GL_FLOAT, sizeof(TVertex), &f.Vertices[0].X);
    glTexCoordPointer(2, GL_FLOAT, sizeof(TVertex), &f.Vertices[0].S);
    for (std::size_t i = 0; i < f.BatchCount; ++i) {
        const auto& b = f.Batches[i];
        glBindTexture(GL_TEXTURE_2D, b.Texture);
        glColor4f(b.R, b.G, b.B, b.A);
        glDrawArrays(GL_QUADS, static_cast<GLint>(b.First), static_cast<GLsizei>(b.Count));
    }
    glColor4f(1, 1, 1, 1);
    glXSwapBuffers(static_cast<::Display*>(display.XDisplay), display.Window);
}

// Puts the scroller and the character where every round starts.
void RewindLayers(const TLayers& layers, TCharacterRenderer& floorCharacter)
{
    layers.Scroller->Position = ScrollerStart;
    for (TCharacterRenderer* c : {layers.Character.get(), &floorCharacter}) {
        c->CharIndex = 1;
        c->Elapsed = 0.0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string device = argc > 1 ? argv[1] : "default";
    try {
        auto* morvel = new TMorvel();
        morvel->Create(device);
        morvel->LoadResources();
        AddSceneRenderers(*morvel);
        CurrentScene = 0;
        morvel->Display->Show();
        morvel->FrameStep = FrameStep;

        TLayers layers;
        layers.Background = morvel->GetTexture("background").TextureID;
        layers.Sun = morvel->GetTexture("sun").TextureID;
        for (const IRendererRef& r : morvel->Renderers) {
            if (auto p = std::dynamic_pointer_cast<TBoatRenderer>(r))
                layers.Boat = p;
            if (auto p = std::dynamic_pointer_cast<TWaterRenderer>(r))
                layers.Water = p;
            if (auto p = std::dynamic_pointer_cast<TScrollerRenderer>(r))
                layers.Scroller = p;
            if (auto p = std::dynamic_pointer_cast<TCharacterRenderer>(r))
                layers.Character = p;
        }
        TRandom random;
        TCharacterRenderer floorCharacter(0, layers.Character->Text, morvel->Atlas, random);
        TFloorFrame floor;
        floor.Vertices.reserve(4 * (layers.Scroller->Text.size() + 8));

        // Let the window reach its final size before any timing.
        for (int i = 0; i < WarmUpFrames; ++i) {
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            morvel->RenderFrame();
        }
        glFinish();

        double best = 1e9, bestFloor = 1e9;
        for (int round = 0; round < Rounds; ++round) {
            RewindLayers(layers, floorCharacter);
            double t = SteadySeconds();
            for (int i = 0; i < TimedFrames; ++i) {
                // As the loop does on every turn.
                glMatrixMode(GL_PROJECTION);
                glLoadIdentity();
                morvel->RenderFrame();
            }
            glFinish();
            best = std::min(best, (SteadySeconds() - t) / TimedFrames);

            // The floor, from the same starting point as this round's frames.
            TFloorState state;
            state.BoatX = layers.Boat->Position;
            state.WaterOffset = layers.Water->Offset;
            state.ScrollPen = static_cast<double>(ScrollerStart);
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            t = SteadySeconds();
            for (int i = 0; i < TimedFrames; ++i) {
                BuildFloorFrame(floor, state, layers, floorCharacter, morvel->Atlas, layers.Boat->Texture.TextureID,
                                layers.Water->Texture.TextureID);
                DrawFloorFrame(floor, *morvel->Display);
            }
            glFinish();
            bestFloor = std::min(bestFloor, (SteadySeconds() - t) / TimedFrames);
            glDisableClientState(GL_VERTEX_ARRAY);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        const std::string size = std::to_string(morvel->Display->Width) + "x" + std::to_string(morvel->Display->Height);
        BenchResult("frame." + size + ".ours_ms", best * 1000.0);
        BenchResult("frame." + size + ".floor_ms", bestFloor * 1000.0);
    } catch (const THalt& halt) {
        std::fprintf(stderr, "bench-frame: the demo's code ended with exit code %d\n", halt.ExitCode);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-frame: %s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    std::_Exit(0);
}
