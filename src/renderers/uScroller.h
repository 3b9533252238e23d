// uScroller: the renderer of the greeting line that scrolls once from right to
// left along the bottom of the virtual screen. Depends on uShared, uFont and OpenGL.
#pragma once

#include "uFont.h"
#include "uShared.h"

#include <cstdint>
#include <optional>
#include <string>

// Virtual-screen units the text moves per drawn frame at speed 1.
inline constexpr std::int64_t ScrollStep = 10;
// Height of the text's baseline above the bottom of the virtual screen.
inline constexpr double ScrollerBaseline = 100.0;

// The quad of one glyph image in virtual-screen units, with its texture corners.
struct TGlyphQuad {
    double X, Y, W, H;
    float TexLeft, TexRight, TexTop, TexBottom;
};

// Where a glyph's image lies with the pen at (penX, baseline), y growing upwards,
// and where it lies in the atlas's GL texture.
TGlyphQuad GlyphQuadAt(const TTextureAtlas& atlas, const TGlyphInfo& glyph, double penX, double baseline);

class TScrollerRenderer final : public IRenderer {
public:
    // scrollFinished is the flag of the scene the scroller belongs to, shared by
    // all its scrollers: set in the frame the last character starts to leave the
    // screen on the left, and from then on nothing is drawn.
    TScrollerRenderer(std::int32_t scene, std::string text, std::int64_t speed, TTextureAtlas atlas,
                      bool& scrollFinished);

    // Draws the whole line at this frame's pen position and moves it on.
    void Draw() override;
    // The scroll counts drawn frames, not seconds: nothing to do here.
    void Update(double dt) override;
    std::int32_t GetScene() override;

    // Takes one drawn frame's step: the pen x the text is drawn at in this frame,
    // or nothing once the scroll has finished. Marks the scroll finished in the
    // frame in which the last character's image starts left of x = 0.
    std::optional<double> NextFrame();

    TTextureAtlas Atlas;
    std::int64_t Position;
    std::int32_t Scene;
    std::string Text;
    std::int64_t Speed;
    bool& ScrollFinished;
};
