// bench-startup: the start-up split into its phases, timed in one process, either
// through the demo's own code in the controller's order ("ours") or through bare
// library calls that do the least the same work needs ("floor"): reading the same
// bytes, creating the same window and context, rasterising the same glyphs,
// uploading textures of the same sizes and opening the same sound device.
// Depends on uBench, the demo's units, Xlib, GLX, FreeType and ALSA.
#include "uBench.h"

#include "uALSA.h"
#include "uBMP.h"
#include "uResources.h"
#include "uWAV.h"

#include <X11/Xlib.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t FontSize = 180;
constexpr std::size_t BmpPixelOffsetField = 10;
constexpr std::size_t BmpWidthField = 18;
constexpr std::size_t BmpHeightField = 22;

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

    t = SteadySeconds();
    TResourceReader reader = TResourceReader::OpenSelf();
    p.Enumerate = SteadySeconds() - t;
    for (std::size_t i = 0; i < reader.Count(); ++i) {
        TResource& resource = reader.Item(i);
        const std::string name = ShortString(resource.Name());
        t = SteadySeconds();
        LogLine("[uMorvel] INFO: found resource \"" + name + "\"");
        if (name == "FONT") {
            morvel->Atlas = GenerateTextureAtlasBMP(resource, FontSize);
            p.Font += SteadySeconds() - t;
        } else if (name == "SONG") {
            morvel->Song = std::make_unique<TWAV>();
            morvel->Song->LoadFromResourceLazinessHack(resource);
            p.Song += SteadySeconds() - t;
            t = SteadySeconds();
            TALSAConfig config;
            config.Device = morvel->DeviceName;
            config.SampleRate = static_cast<std::int32_t>(morvel->Song->FmtChunk.SampleRate);
            config.Channels = morvel->Song->FmtChunk.NumChannels;
            config.SampleFormat = SND_PCM_FORMAT_S16_LE;
            morvel->Audio = std::make_unique<TALSA>(config);
            p.Device += SteadySeconds() - t;
        } else if (name.rfind("TEX_", 0) == 0) {
            morvel->RegisterTexture(name, LoadTexture(resource));
            p.Pictures += SteadySeconds() - t;
        }
    }
    morvel->Initialized = true;
    t = SteadySeconds();
    AddSceneRenderers(*morvel);
    CurrentScene = 0;
    morvel->Display->Show();
    p.Show = SteadySeconds() - t;
    ReportPhases("ours", p, SteadySeconds() - start);

    // The bytes the design keeps: every picture's pixels, the atlas, the song.
    std::uint64_t kept = morvel->Atlas.Pixels.Length() + morvel->Song->Data.Length();
    for (const char* name : {"background", "boat", "boot", "sun", "water"})
        kept += morvel->GetTexture(name).Pixels.Length();
    BenchResult("design_kb", static_cast<double>(kept) / 1024.0);
}

// Reads a resource's bytes into buffer (sized by the caller); the bare read.
void ReadAll(TResource& resource, void* buffer)
{
    TResourceStream& stream = resource.Stream();
    stream.Seek(0);
    stream.ReadBuffer(buffer, static_cast<std::size_t>(stream.Size()));
}

std::uint32_t Le32At(const std::uint8_t* p)
{
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// Uploads one texture with nothing around it but the calls a texture needs.
void BareUpload(GLsizei width, GLsizei height, GLenum format, const void* pixels)
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
}

// The floor: the same work done with bare calls. Kept buffers stay allocated to
// the end, as the demo keeps its assets.
void RunFloor(const std::string& device)
{
    TPhases p;
    // Locating the resources is not timed here; the demo's enumeration is its
    // own phase, set against opening the file.
    TResourceReader reader = TResourceReader::OpenSelf();
    const double start = SteadySeconds();

    double t = SteadySeconds();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        throw EDisplayError("no X display");
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                              static_cast<unsigned>(DisplayWidth(display, DefaultScreen(display))),
                                              static_cast<unsigned>(DisplayHeight(display, DefaultScreen(display))),
                                              0, 0, 0);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    glXMakeCurrent(display, window, context);
    p.Display = SteadySeconds() - t;

    // The enumeration has no floor of its own: the bare reads below find their
    // bytes through the same reader, outside the timers.
    for (std::size_t i = 0; i < reader.Count(); ++i) {
        TResource& resource = reader.Item(i);
        const std::string& name = resource.Name();
        const auto size = static_cast<std::size_t>(resource.Stream().Size());
        if (name == "FONT") {
            t = SteadySeconds();
            std::vector<FT_Byte> font(size);
            ReadAll(resource, font.data());
            FT_Library library = nullptr;
            FT_Init_FreeType(&library);
            FT_Face face = nullptr;
            FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(size), 0, &face);
            FT_Set_Char_Size(face, 0, FontSize * 64, FontDPI, FontDPI);
            constexpr std::size_t side = 8192;
            // calloc: the atlas starts as zero bytes, like the demo's.
            auto* atlas = static_cast<std::uint8_t*>(std::calloc(side * side, 4));
            std::size_t x = 0, y = 0;
            const auto cell = static_cast<std::size_t>(face->size->metrics.height >> 6) + 1;
            for (FT_ULong code = 0; code < 256; ++code) {
                if (FT_Load_Char(face, code, FontLoadFlags) != 0)
                    continue;
                const FT_Bitmap& b = face->glyph->bitmap;
                if (x + b.width >= side) {
                    x = 0;
                    y += cell;
                }
                for (unsigned r = 0; r < b.rows && y + r < side; ++r)
                    for (unsigned c = 0; c < b.width; ++c)
                        std::memset(atlas + ((y + r) * side + x + c) * 4, b.buffer[r * b.pitch + c], 4);
                x += b.width + 1;
            }
            FT_Done_Face(face);
            FT_Done_FreeType(library);
            BareUpload(side, side, GL_RGBA, atlas);
            p.Font += SteadySeconds() - t;
        } else if (name == "SONG") {
            t = SteadySeconds();
            auto* song = static_cast<std::uint8_t*>(std::malloc(size));
            ReadAll(resource, song);
            p.Song += SteadySeconds() - t;
            t = SteadySeconds();
            snd_pcm_t* pcm = nullptr;
            snd_pcm_hw_params_t* params = nullptr;
            if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) == 0) {
                snd_pcm_hw_params_malloc(&params);
                snd_pcm_hw_params_any(pcm, params);
                snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
                snd_pcm_hw_params_set_format(pcm, params, SND_PCM_FORMAT_S16_LE);
                snd_pcm_hw_params_set_channels(pcm, params, 2);
                unsigned rate = 44100;
                snd_pcm_hw_params_set_rate_near(pcm, params, &rate, nullptr);
                snd_pcm_hw_params(pcm, params);
            }
            p.Device += SteadySeconds() - t;
        } else if (name.rfind("TEX_", 0) == 0) {
            t = SteadySeconds();
            auto* bytes = static_cast<std::uint8_t*>(std::malloc(size));
            ReadAll(resource, bytes);
            const std::uint8_t* pixels = bytes + Le32At(bytes + BmpPixelOffsetField);
            BareUpload(static_cast<GLsizei>(Le32At(bytes + BmpWidthField)),
                       static_cast<GLsizei>(Le32At(bytes + BmpHeightField)), GL_BGRA, pixels);
            p.Pictures += SteadySeconds() - t;
        }
    }
    t = SteadySeconds();
    XMapWindow(display, window);
    XFlush(display);
    p.Show = SteadySeconds() - t;
    ReportPhases("floor", p, SteadySeconds() - start);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string device = argc > 2 ? argv[2] : "default";
    try {
        if (mode == "ours")
            RunOurs(device);
        else if (mode == "floor")
            RunFloor(device);
        else {
            std::fprintf(stderr, "usage: %s ours|floor [alsa device]\n", argv[0]);
            return 2;
        }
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
