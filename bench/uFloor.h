// uFloor: the bare loops the frame benchmarks set the demo against. The demo's
// six layers with the demo's own textures, as one vertex array and one draw call
// per layer part under identity matrices, the corners worked out on the CPU by
// the layers' own motion functions, blended over a cleared buffer. Two kinds:
// every quad whole (the work as designed), or only the parts that can show: each
// picture's quad cut to its rectangle of texels with alpha (one texel more on each
// side, with the matching texture coordinates), glyphs beyond the screen left out.
// Depends on uMorvel, the layers' units, uLayerCut and OpenGL.
#pragma once

#include "uCharacter.h"
#include "uLayerCut.h"
#include "uMorvel.h"

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TBoatRenderer;
class TWaterRenderer;
class TScrollerRenderer;

enum class TFloorKind { Whole, Cut };

class TFloor {
public:
    // Finds the layers in the controller's list, as the scene wiring made them.
    TFloor(TMorvel& morvel, TFloorKind kind);
    // Starts from where the demo's layers are now: boat, horizon, scroller, digit.
    void Rewind();
    // One frame into the back buffer: viewport, clear, the draw calls. No swap.
    void DrawFrame(std::int32_t width, std::int32_t height);

private:
    struct TVertex {
        GLfloat S, T, X, Y;
    };
    struct TBatch {
        GLuint Texture;
        bool Atlas; // the texture is the font atlas's rectangle texture
        std::size_t First, Count;
        GLfloat R, G, B, A;
    };
    void Begin(GLuint texture, GLfloat r, GLfloat g, GLfloat b, GLfloat a, bool atlas = false);
    // One quad whose corners (in its own units, mapped by m to device
    // coordinates) carry texture (0, 0) to (1, 1); cut to the visible texels of a
    // width x height picture when the floor cuts.
    void PictureQuad(const TAffine2D& m, const TQuadCorners& quad, const TTexelRect& visible, std::int32_t width,
                     std::int32_t height);
    void Quad(const TAffine2D& m, const TQuadCorners& quad, float s0, float t0, float s1, float t1);
    void Build();

    TMorvel& Morvel;
    TFloorKind Kind;
    TTexture Sky, Sun, Boat, Water;
    std::shared_ptr<TBoatRenderer> BoatLayer;
    std::shared_ptr<TWaterRenderer> WaterLayer;
    std::shared_ptr<TScrollerRenderer> ScrollerLayer;
    std::shared_ptr<TCharacterRenderer> CharacterLayer;
    TRandom Random;
    TCharacterRenderer Character; // the floor's own digit, stepped as the demo's is
    double BoatX = 0, WaterOffset = 0, ScrollPen = 0;
    std::vector<TVertex> Vertices;
    std::array<TBatch, 8> Batches{};
    std::size_t BatchCount = 0;
};
