// uCharacter: the renderer that shows the characters of a short string one at a
// time at random places, each growing and fading out, from the 25th second on.
// Depends on uShared (TRandom), uFont and OpenGL.
#pragma once

#include "uFont.h"
#include "uShared.h"

#include <cstdint>
#include <optional>
#include <string>

// Seconds of updates before the first character is shown.
inline constexpr double CharacterFirstDelay = 25.0;
// Seconds each character stays before the next takes its place.
inline constexpr double CharacterStep = 2.5;
// The random position: PosX in 200..1599, PosY in 600..899.
inline constexpr std::int64_t CharacterRangeX = 1400;
inline constexpr std::int64_t CharacterOffsetX = 200;
inline constexpr std::int64_t CharacterRangeY = 300;
inline constexpr std::int64_t CharacterOffsetY = 600;
// The scale a character starts at; it grows by one per second.
inline constexpr double CharacterInitialScale = 0.8;

// How the current character is drawn: its image's lower-left corner and size
// before scaling, the scale about the image's centre, the alpha and its glyph.
struct TCharacterPose {
    double X, Y, W, H;
    double Scale;
    float Alpha;
    const TGlyphInfo* Glyph;
};

class TCharacterRenderer final : public IRenderer {
public:
    // random is the generator of the scene the layer belongs to.
    TCharacterRenderer(std::int32_t scene, std::string text, TTextureAtlas atlas, TRandom& random);

    // Draws the current character, scaled and faded by the time it has been shown.
    void Draw() override;
    // Advances the timer by dt seconds and moves on to the next character when due.
    void Update(double dt) override;
    std::int32_t GetScene() override;

    // The current character's pose, or nothing while no character is shown
    // (before the first, after the last, or for an empty text).
    std::optional<TCharacterPose> Pose() const;

    TTextureAtlas Atlas;
    std::int64_t PosX = 0;
    std::int64_t PosY = 0;
    std::int32_t Scene;
    std::string Text;
    std::int64_t CharIndex = 0;
    double Elapsed = 0.0;

private:
    // Draws a fresh position for the next character: x first, then y.
    void PickPosition();

    TRandom& Generator;
};
