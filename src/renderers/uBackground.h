// uBackground: the bottom layer, the sky picture stretched over the whole window.
// Depends on uShared (IRenderer) and uGL (TTexture).
#pragma once

#include "uGL.h"
#include "uShared.h"

#include <cstdint>

// The normalized-device quad both full-width layers draw: from the viewport's
// bottom edge (y = -1) up to y = top, across the whole width, texture upright,
// with the current colour and the bound texture.
void DrawFullWidthQuad(float top);

// Draws its texture as one quad over the whole viewport, in normalized device
// coordinates; it has no motion.
class TBackgroundRenderer final : public IRenderer {
public:
    TBackgroundRenderer(std::int32_t scene, TTexture texture);
    void Draw() override;
    void Update(double dt) override;
    std::int32_t GetScene() override;

    TTexture Texture;
    std::int32_t Scene;
};
