// uWebScene: the demo's scene as the page runs it. Loaded once from the files the
// page fetched; then run after run on the browser's clock, each turn paced by the
// demo's own rule, or, in the test mode, one frame drawn as the capture draws it.
// Depends on uScene (and its loaders), uGlyphSet, the demo's pacing rule
// (uPacing) and OpenGL.
#pragma once

#include "uPacing.h"
#include "uScene.h"
#include "uShared.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What one turn of the page's loop did.
namespace WebTurn {
inline constexpr int FrameDrawn = 1; // a frame was drawn in this turn
inline constexpr int Over = 2;       // the last frame-rate report came: the run is over
} // namespace WebTurn

class TWebScene {
public:
    // Loads the pictures (background, boat, sun and water .bmp) and the glyph set
    // (glyphs.bin) from the directory (ending in "/") and uploads them to the
    // current context, logging to log as the demo's loaders log. A refusal logs
    // its line and ends with its exit code, as in the demo (see
    // HaltWithRefusal); the loaders' other errors pass.
    void Load(const std::string& directory, const TLogSink& log);
    // Starts a run from the scene's beginning: fresh layers on the monotonic
    // clock and a fresh pacing from now.
    void BeginRun();
    // One turn of the page's loop, over a canvas of the given size: a frame when
    // 16 ms have passed since the last, with the step measured as the demo
    // measures it, and the "%4d fps" report once a second (without the demo's
    // carriage return: each is a console line). WebTurn flags.
    int Turn(std::int32_t width, std::int32_t height);
    // Draws frame n of a run at fps frames a second: what the run shows n/fps s
    // after its first frame, every layer stepped through the frames before it
    // (drawn with rasterising off) exactly as the capture steps them.
    void DrawTestFrame(std::int64_t frame, std::int32_t fps, std::int32_t width, std::int32_t height);

private:
    // A new run of the scene: the loaded textures and atlas, fresh layers on the
    // given millisecond clock, and the new scene's own fresh generator of the
    // demo's seed.
    void StartRun(const TMillisecondClock& clock);

    // What was loaded: the textures by name and the atlas; no layers.
    TScene Loaded;
    // The run being shown.
    std::unique_ptr<TScene> Run;
    double FrameStep = 0.0;
    std::optional<TFramePacer> Pacer;
    // The test mode's clock: the whole milliseconds of the frame being drawn.
    std::uint64_t TestMilliseconds = 0;
};
