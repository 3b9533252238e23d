// The demo's frame drawn the plain way, as the reference that its real frames
// are compared with byte for byte: every layer's quad whole and blended, every
// texture uploaded anew in full from the kept pixel arrays (the atlas as one
// two-dimensional texture), the buffer cleared first. Depends on uScene, the
// layers' motion functions and OpenGL; needs a current GL context.
#pragma once

#include "uCharacter.h"
#include "uScene.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The layers' state as one frame of the demo drew with it.
struct TReferenceState {
    std::uint64_t Clock = 0;       // the millisecond clock's one reading
    double BoatPosition = -400.0;  // the boat's position before the frame's step
    double WaterOffset = -1.5;     // the water's offset after the frame's step
    std::int64_t ScrollPen = 2160; // the greeting's pen x in the frame
    std::optional<TCharacterPose> Digit;
};

class TReferenceFrame {
public:
    // Uploads whole the pictures and the atlas of a loaded scene (kept by
    // reference); text is the greeting in bytes as the scroller got it.
    TReferenceFrame(TScene& scene, std::string text);
    // Draws the frame over a viewport of width x height at the lower-left corner.
    void Draw(const TReferenceState& state, std::int32_t width, std::int32_t height) const;

private:
    TScene& Scene;
    std::string Text;
    std::int32_t BoatWidth = 0;
    std::int32_t BoatHeight = 0;
    std::uint32_t Sky = 0, Sun = 0, Boat = 0, Water = 0, Atlas = 0;
};

// Reads the colour buffer that the GL reads from (after glFinish): RGBA, rows
// bottom-up, tightly packed.
std::vector<std::uint8_t> ReadBackRGBA(std::int32_t width, std::int32_t height);
