// uWAV: the strict, position-fixed WAV reader and the resource-to-file detour.
// Depends on uShared, uFiles and uResources, and on POSIX file calls.
#include "uWAV.h"

#include "uFiles.h"

#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One consistency check of the loader: its message text and its line number.
struct TWAVCheck {
    std::string_view Text;
    int Line;
};

// Every check the loader makes, listed once.
constexpr TWAVCheck RiffTooShort{"file too short (riff chunk)", 125};
constexpr TWAVCheck NotRiff{"first 4 bytes not RIFF", 135};
constexpr TWAVCheck NotWave{"riff type not WAVE", 136};
constexpr TWAVCheck FmtTooShort{"file too short (\"fmt \" chunk)", 139};
constexpr TWAVCheck NoFmt{"no \"fmt \" chunk where expected", 158};
constexpr TWAVCheck DataIdTooShort{"file too short (data chunk)", 165};
constexpr TWAVCheck NoData{"no data chunk where expected", 174};
constexpr TWAVCheck DataLengthTooShort{"file too short (data chunk length)", 181};
constexpr TWAVCheck DataTooShort{"file too short (data)", 194};
constexpr TWAVCheck TempNotLoaded{"failed to load tmp wav", 226};

constexpr std::string_view SourceName = "uWAV";

// Size of the canonical header: RIFF header, format chunk, "data" and its length.
constexpr std::uint64_t CanonicalHeaderSize = 44;

// Fails the given check unless cond holds.
void Check(bool cond, const TWAVCheck& check)
{
    Assert(cond, check.Text, SourceName, check.Line);
}

// Closes the descriptor when the load ends, however it ends.
struct TFileCloser {
    int Fd;
    ~TFileCloser() { close(Fd); }
};

// True when the four bytes equal the four-character identifier.
bool IsId(const char* bytes, const char (&id)[5])
{
    return std::memcmp(bytes, id, 4) == 0;
}

// How a loaded song holds its samples.
enum class TSamples {
    Read, // read into an array of its own
    View, // a view of the file's pages (for a file of our own that nothing shrinks)
};

// The loader behind both entries: see TWAV::LoadFromFile.
bool LoadWaveFile(TWAV& wav, const std::string& path, TSamples samplesBy)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    TFileCloser closer{fd};

    TRiffHeader riff{};
    Check(ReadUpTo(fd, &riff, sizeof riff) == sizeof riff, RiffTooShort);
    Check(IsId(riff.ChunkID, "RIFF"), NotRiff);
    Check(IsId(riff.Format, "WAVE"), NotWave);

    TFmtChunk fmt{};
    Check(ReadUpTo(fd, &fmt, sizeof fmt) == sizeof fmt, FmtTooShort);
    Check(IsId(fmt.ChunkID, "fmt "), NoFmt);

    char dataId[4];
    Check(ReadUpTo(fd, dataId, sizeof dataId) == sizeof dataId, DataIdTooShort);
    Check(std::memcmp(dataId, "data", 4) == 0, NoData);

    std::uint32_t dataLength = 0;
    Check(ReadUpTo(fd, &dataLength, sizeof dataLength) == sizeof dataLength, DataLengthTooShort);

    // A header may claim up to 4 GiB: compare the claim with what the file really
    // holds before allocating anything for it.
    // Only a regular file knows its size; anything else is read as it comes.
    struct stat st{};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) {
        const auto fileSize = static_cast<std::uint64_t>(st.st_size);
        const std::uint64_t remaining = fileSize > CanonicalHeaderSize ? fileSize - CanonicalHeaderSize : 0;
        Check(dataLength <= remaining, DataTooShort);
    }

    // The samples of a file just written are in the page cache: a view of them
    // costs neither fresh memory nor a copy.
    TUInt8DynArray samples;
    if (samplesBy == TSamples::View && regular)
        samples = TUInt8DynArray::ViewOfFile(fd, CanonicalHeaderSize, dataLength);
    if (samples.Length() != dataLength) {
        samples = TUInt8DynArray(dataLength);
        // A regular file holds every byte claimed (checked above), so the read will
        // write the array whole: back it in one call, not fault by fault.
        if (regular)
            samples.PrepareForWriting(0, dataLength);
        Check(ReadUpTo(fd, samples.Data(), dataLength) == dataLength, DataTooShort);
    }

    wav.RiffHeader = riff;
    wav.FmtChunk = fmt;
    wav.Data = samples;
    return true;
}

} // namespace

bool TWAV::LoadFromFile(const std::string& path)
{
    return LoadWaveFile(*this, path, TSamples::Read);
}

void TWAV::LoadFromResourceLazinessHack(TResource& resource, const TLoadingContext& context)
{
    const TLogSink& log = context.Log;
    log("[uWAV] Loading song from resource (laziness hack)");
    // The whole path: cut to 255 bytes it could name a file in another directory.
    // Private and exclusive: whatever stood at the name (even a link) is replaced,
    // never written through.
    TStartupFile tempFile(context.StartupDirectory, TempWaveformFileName,
                          "[uWAV] LoadFromResourceLazinessHack: Creating temporary song file: ",
                          PrivateDirectoryBases(), log, resource.Stream().Size());
    CopyResourceToNewFile(resource, tempFile);
    tempFile.Close();
    // Only a successful load removes a copy beside the executable.
    tempFile.KeepOnFailure();
    // The file is ours and goes away unchanged: the samples can stay a view of it
    // (its pages outlive its name for as long as the view holds them).
    Check(LoadWaveFile(*this, tempFile.Path(), TSamples::View), TempNotLoaded);
    tempFile.Remove();
}
