// Fuzz target: the BMP header reading and checks, then the pixel read the loader
// makes for an accepted header. Depends on uBMP and uResources.
#include "FuzzInput.h"
#include "uBMP.h"

#include <cstdint>
#include <vector>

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
        // As the loader does: only a stream that holds the pixels gets an array.
        if (std::uint64_t{h.PixelOffset} + h.PixelDataSize <= stream.Size()) {
            std::vector<std::uint8_t> pixels(h.PixelDataSize);
            stream.Seek(h.PixelOffset);
            stream.ReadBuffer(pixels.data(), pixels.size());
        }
    } catch (const EMorvelError&) {
    } catch (const THalt&) {
    }
    return 0;
}
