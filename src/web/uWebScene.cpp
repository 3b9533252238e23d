// uWebScene: the page's scene: loading from the page's files, the paced turns
// and the test mode's frames.
#include "uWebScene.h"

#include "uBMP.h"
#include "uGlyphSet.h"
#include "uResources.h"

#include <GL/gl.h>

#include <fstream>
#include <sstream>

namespace {

// WebGL 2's GL_RASTERIZER_DISCARD: the steps before a test frame draw nothing.
constexpr GLenum RasterizerDiscard = 0x8C89;

// The pictures the layers draw, as the demo's resources name them (the boot
// picture is never drawn, so the page has none).
constexpr const char* PictureNames[] = {"TEX_BACKGROUND", "TEX_BOAT", "TEX_SUN", "TEX_WATER"};

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EFOpenError("cannot open " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

void TWebScene::Load(const std::string& directory, const TLogSink& log)
{
    Loaded.Log = log;
    const TGlyphSet glyphs = DecodeGlyphSet(ReadWholeFile(directory + "glyphs.bin"));
    const std::int64_t usedRows = BuildAtlas(Loaded.Atlas, glyphs.LineHeight, KeptGlyphSource(glyphs), log);
    // WebGL has no rectangle textures, and the whole atlas as a two-dimensional
    // texture would take 256 MiB of the GPU's memory: only its top rows go.
    CreateAtlasTopRowsTexture(Loaded.Atlas, usedRows);
    // The page writes no start-up files: the pictures are files already.
    const TLoadingContext context(log, "");
    for (const char* name : PictureNames) {
        TResource resource = ResourceFromFile(name, directory + TextureKey(name) + ".bmp");
        try {
            Loaded.RegisterTexture(name, LoadTexture(resource, context));
        } catch (const ELoadError& refusal) {
            HaltWithRefusal(refusal, log);
        }
    }
}

void TWebScene::StartRun(const TMillisecondClock& clock)
{
    Run = std::make_unique<TScene>();
    Run->Log = Loaded.Log;
    Run->Textures = Loaded.Textures;
    Run->Atlas = Loaded.Atlas;
    AddSceneRenderers(*Run, clock);
}

void TWebScene::BeginRun()
{
    StartRun(MonotonicMilliseconds);
    Pacer.emplace(LocalWallNanoseconds);
}

int TWebScene::Turn(std::int32_t width, std::int32_t height)
{
    int done = 0;
    if (Pacer->FrameDue(FrameStep)) {
        Run->DrawFrame(width, height, FrameStep);
        done |= WebTurn::FrameDrawn;
    }
    int frames = 0;
    if (Pacer->ReportDue(frames)) {
        std::string report = FpsReport(frames);
        if (!report.empty() && report.back() == '\r')
            report.pop_back();
        LogLine(report);
    }
    if (Pacer->Reports() >= TFramePacer::LastReport)
        done |= WebTurn::Over;
    return done;
}

void TWebScene::DrawTestFrame(std::int64_t frame, std::int32_t fps, std::int32_t width, std::int32_t height)
{
    StartRun([this] { return TestMilliseconds; });
    FrameStep = 1.0 / fps;
    for (std::int64_t k = 0; k <= frame; ++k) {
        // Whole milliseconds in integers, as the capture's clock counts them.
        TestMilliseconds = static_cast<std::uint64_t>(k) * 1000U / static_cast<std::uint64_t>(fps);
        if (k < frame)
            glEnable(RasterizerDiscard);
        Run->DrawFrame(width, height, FrameStep);
        if (k < frame)
            glDisable(RasterizerDiscard);
    }
}
