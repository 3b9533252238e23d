// Fuzz target: the resource-section reader on an arbitrary file, then every
// resource's stream read to its end. Depends on uResources.
#include "FuzzInput.h"
#include "uResources.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TFuzzFile file(data, size);
    try {
        TResourceReader reader = TResourceReader::Open(file.Path());
        std::uint8_t chunk[4096];
        for (std::size_t i = 0; i < reader.Count(); ++i) {
            TResourceStream& stream = reader.Item(i).Stream();
            // A stream may claim more than the file holds; reads must stop at the file's end.
            while (stream.Read(chunk, sizeof chunk) > 0) {
            }
            stream.Seek(stream.Size() / 2);
            try {
                stream.ReadBuffer(chunk, sizeof chunk);
            } catch (const EReadError&) {
            }
        }
    } catch (const EMorvelError&) {
        // A refused file is an expected outcome.
    }
    return 0;
}
