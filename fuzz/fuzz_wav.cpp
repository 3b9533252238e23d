// Fuzz target: the position-fixed WAV parser on an arbitrary file. Depends on uWAV.
#include "FuzzInput.h"
#include "uWAV.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TFuzzFile file(data, size);
    try {
        TWAV wav;
        if (!wav.LoadFromFile(file.Path()))
            __builtin_trap(); // an in-memory file always opens
        // A successful load holds exactly the data length that the header gives.
        if (size < 44 || wav.Data.Length() > size - 44)
            __builtin_trap();
    } catch (const EMorvelError&) {
        // A failed consistency check is an expected outcome.
    } catch (const THalt&) {
    }
    return 0;
}
