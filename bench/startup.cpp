// bench-startup: where the start-up's time goes. Runs the demo's own start-up code
// in the controller's order with a timer around each phase, and reports the bytes
// the design keeps (every picture's pixels, the atlas, the song's samples): the
// floor of the memory measure. The start-up's own floor is bench-window.
// Depends on uBench and the demo's units.
#include "uBench.h"

#include "uALSA.h"
#include "uBMP.h"
#include "uFiles.h"
#include "uResources.h"
#include "uWAV.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr std::int32_t FontSize = 180;

// Accumulated seconds per phase.
struct TPhases {
    double Display = 0, Enumerate = 0, Font = 0, Song = 0, Device = 0, Pictures = 0, Show = 0;
};

// Reports every phase and the whole, in milliseconds, under the given prefix.
void ReportPhases(const std::string& prefix, const TPhases& p, double total)
{
    BenchResult(prefix + ".display", p.Display * 1000.0);
    BenchResult(prefix + ".enumerate", p.Enumerate * 1000.0);
    BenchResult(prefix + ".font", p.Font * 1000.0);
    BenchResult(prefix + ".song", p.Song * 1000.0);
    BenchResult(prefix + ".device", p.Device * 1000.0);
    BenchResult(prefix + ".pictures", p.Pictures * 1000.0);
    BenchResult(prefix + ".show", p.Show * 1000.0);
    BenchResult(prefix + ".total", total * 1000.0);
    BenchResult(prefix + ".hwm_kb", static_cast<double>(PeakResidentKB()));
}

// The demo's start-up: the controller's steps and the loader calls in the order
// LoadResourcesFrom makes them, with a timer around each.
void RunOurs(const std::string& device)
{
    TPhases p;
    const double start = SteadySeconds();
    auto* morvel = new TMorvel(); // lives until the process ends, as in the demo
    double t = SteadySeconds();
    morvel->Create(device);
    p.Display = SteadySeconds() - t;
    morvel->Scene = std::make_unique<TScene>();
    TScene& scene = *morvel->Scene;

    t = SteadySeconds();
    KeepBigBlocksInHeap();
    TResourceReader reader = TResourceReader::OpenSelf();
    const TLoadingContext context(LogLine, StartupFileDirectory());
    p.Enumerate = SteadySeconds() - t;
    for (std::size_t i = 0; i < reader.Count(); ++i) {
        TResource& resource = reader.Item(i);
        const std::string name = ShortString(resource.Name());
        t = SteadySeconds();
        LogLine("[uMorvel] INFO: found resource \"" + name + "\"");
        if (name == "FONT") {
            scene.Atlas = GenerateTextureAtlasBMP(resource, FontSize, context);
            p.Font += SteadySeconds() - t;
        } else if (name == "SONG") {
            scene.Song = std::make_unique<TWAV>();
            scene.Song->LoadFromResourceLazinessHack(resource, context);
            p.Song += SteadySeconds() - t;
            t = SteadySeconds();
            TALSAConfig config;
            config.Device = morvel->DeviceName;
            config.SampleRate = static_cast<std::int32_t>(scene.Song->FmtChunk.SampleRate);
            config.Channels = scene.Song->FmtChunk.NumChannels;
            config.SampleFormat = SND_PCM_FORMAT_S16_LE;
            morvel->Audio = std::make_unique<TALSA>(config);
            p.Device += SteadySeconds() - t;
        } else if (name.rfind("TEX_", 0) == 0) {
            scene.RegisterTexture(name, LoadTexture(resource, context));
            p.Pictures += SteadySeconds() - t;
        }
    }
    morvel->Initialized = true;
    t = SteadySeconds();
    AddSceneRenderers(scene, MonotonicMilliseconds);
    morvel->Display->Show();
    p.Show = SteadySeconds() - t;
    ReportPhases("ours", p, SteadySeconds() - start);

    // The bytes the design keeps: every picture's pixels, the atlas, the song.
    std::uint64_t kept = scene.Atlas.Pixels.Length() + scene.Song->Data.Length();
    for (const char* name : {"background", "boat", "boot", "sun", "water"})
        kept += scene.GetTexture(name).Pixels.Length();
    BenchResult("design_kb", static_cast<double>(kept) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string device = argc > 1 ? argv[1] : "default";
    try {
        RunOurs(device);
    } catch (const THalt& halt) {
        std::fprintf(stderr, "bench-startup: the demo's code ended with exit code %d\n", halt.ExitCode);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-startup: %s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    std::_Exit(0);
}
