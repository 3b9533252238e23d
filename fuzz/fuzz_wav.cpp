// Fuzz target: the position-fixed WAV parser on an arbitrary file. Depends on uWAV.
#include "FuzzInput.h"
#include "uWAV.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TFuzzFile file(data, size);
    try {
        TWAV wav;
        if (!wav.LoadFromFile(file.Path()))
            __builtin_trap(); // an in-memory file always opens
        // A successful load keeps the two headers as found and exactly as many
        // sample bytes as the header's data-length field (bytes 40 to 43) gives.
        if (size < 44)
            __builtin_trap();
        if (std::memcmp(&wav.RiffHeader, data, sizeof wav.RiffHeader) != 0 ||
            std::memcmp(&wav.FmtChunk, data + sizeof wav.RiffHeader, sizeof wav.FmtChunk) != 0)
            __builtin_trap();
        if (wav.Data.Length() != LittleEndian32(data + 40))
            __builtin_trap();
    } catch (const EMorvelError&) {
        // A failed consistency check is an expected outcome.
    } catch (const THalt&) {
    }
    return 0;
}
