// uWAV: the song in memory. Reads a canonical 44-byte-header RIFF/WAVE file by
// fixed positions (no chunk search) and keeps its headers and sample bytes.
// Depends on uShared (arrays, checks), uFiles (private files) and uResources (streams).
#pragma once

#include "uResources.h"
#include "uShared.h"

#include <cstdint>
#include <string>

// The name of the short-lived copy of the embedded song beside the executable.
inline constexpr const char* TempWaveformFileName = "nalvo-rumo-mrvel-temp-waveform.wav";

#pragma pack(push, 1)
// The first 12 bytes of the file.
struct TRiffHeader {
    char ChunkID[4];         // "RIFF"
    std::uint32_t ChunkSize; // as stored, never validated
    char Format[4];          // "WAVE"
};

// The 24 bytes after the RIFF header: a 16-byte "fmt " chunk with its header.
struct TFmtChunk {
    char ChunkID[4];         // "fmt "
    std::uint32_t ChunkSize; // as stored, never validated
    std::uint16_t AudioFormat;
    std::uint16_t NumChannels;
    std::uint32_t SampleRate; // frames per second
    std::uint32_t ByteRate;
    std::uint16_t BlockAlign; // bytes per frame
    std::uint16_t BitsPerSample;
};
#pragma pack(pop)

static_assert(sizeof(TRiffHeader) == 12, "the RIFF header is 12 bytes on disk");
static_assert(sizeof(TFmtChunk) == 24, "the format chunk is 24 bytes on disk");

// The song: its two headers as found and the sample bytes of its "data" chunk.
// Empty (all zero) until a load succeeds.
class TWAV {
public:
    TRiffHeader RiffHeader{};
    TFmtChunk FmtChunk{};
    TUInt8DynArray Data;

    // Loads a WAV file. False when it cannot be opened (nothing printed, nothing
    // changed); true when loaded; any malformed content fails an assertion.
    bool LoadFromFile(const std::string& path);

    // Loads the song from a resource by way of a temporary file in the context's
    // start-up directory (a path ending in "/", the executable's in its build
    // tree; "" for a private directory), or in a private directory when that is
    // not writable or another run uses the name there (see TStartupFile). The
    // file in the given directory is deleted after a successful load; a private
    // directory goes in any case. The samples are a view of the file's pages
    // (just written, so in memory), which outlive its name: the song is not
    // copied a second time. Its lines go to the context's sink.
    void LoadFromResourceLazinessHack(TResource& resource, const TLoadingContext& context);
};
