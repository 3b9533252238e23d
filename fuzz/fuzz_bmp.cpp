// Fuzz target: the BMP loader's header reading and checks, then its pixel read for
// an accepted header (everything LoadTexture does short of the GL upload).
// Depends on uBMP and uResources.
#include "FuzzInput.h"
#include "uBMP.h"

#include <cstdint>
#include <cstring>

namespace {
// A texture side as large as common drivers allow, so the size checks are reached.
constexpr std::uint32_t MaxSide = 16384;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TFuzzFile file(data, size);
    try {
        TResource resource = ResourceFromFile("TEX_FUZZ", file.Path());
        TResourceStream& stream = resource.Stream();
        const TBitmapHeaderResult read = ReadBitmapHeader(stream, MaxSide);
        if (!read.Header) {
            if (read.Rejection.empty())
                __builtin_trap(); // a refusal must say why
            return 0;
        }
        const TBitmapHeader& h = *read.Header;
        if (h.BitsPerPixel != 32 || std::uint64_t{h.Width} * h.Height * 4 != h.PixelDataSize)
            __builtin_trap(); // the upload reads four bytes per pixel: never fewer may be held
        // The loader's own pixel read: a stream shorter than the header promises
        // raises EReadError; anything else hands back exactly the promised bytes.
        const TUInt8DynArray pixels = ReadBitmapPixels(stream, h);
        if (pixels.Length() != h.PixelDataSize)
            __builtin_trap();
        // ... and those bytes are the file's own, from the offset field on.
        if (h.PixelDataSize != 0 && std::memcmp(pixels.Data(), data + h.PixelOffset, h.PixelDataSize) != 0)
            __builtin_trap();
    } catch (const EMorvelError&) {
    } catch (const THalt&) {
    }
    return 0;
}
