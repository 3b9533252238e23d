// uDemoAssets: the demo's executable opened for its resources, the loaders'
// private directory, and the song loaded on its own.
#include "uDemoAssets.h"

#include "uFiles.h"
#include "uPartFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

// The song as the capture needs it: 16-bit samples (the WAV loader keeps other
// sample sizes too, which the capture cannot store as they are).
constexpr std::uint16_t SampleBits = 16;

// The resource that holds the song.
constexpr const char* SongResource = "SONG";

} // namespace

std::string DemoExecutablePath()
{
    return DirectoryOf(ExecutablePath()) + DemoExecutableName;
}

TResourceReader OpenDemoResources(const std::string& demoPath)
{
    if (access(demoPath.c_str(), R_OK) != 0)
        throw ELoadError("cannot read the demo's executable " + demoPath + ": " + std::strerror(errno));
    try {
        TResourceReader reader = TResourceReader::Open(demoPath);
        if (reader.Count() == 0)
            throw ELoadError("the demo's executable " + demoPath + " carries no resources");
        return reader;
    } catch (const ELoadError&) {
        throw;
    } catch (const EMorvelError& e) {
        throw ELoadError("cannot read the resources of " + demoPath + ": " + e.what());
    }
}

TStartupDirectory::TStartupDirectory()
{
    std::string failures;
    Path = MakeRecordedPrivateDirectory(PrivateDirectoryBases(), failures, Slot);
    if (Path.empty())
        throw ELoadError("cannot make a private directory for the start-up files: " + failures);
}

TStartupDirectory::~TStartupDirectory()
{
    // The loaders take this directory for one given to them, where a copy that
    // failed to load is kept for a look: here nobody would look, and a song's
    // copy is 17 MB of a small tmpfs. Every file goes, however loading ended.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Path, ignored))
        std::filesystem::remove(entry.path(), ignored);
    RemoveRecordedDirectory(Path, Slot);
}

std::string DemoAssetsDigest(TResourceReader& reader)
{
    TDigest digest;
    std::vector<std::uint8_t> buffer(1U << 20);
    for (std::size_t i = 0; i < reader.Count(); ++i) {
        TResource& resource = reader.Item(i);
        const TResourceStream& stream = resource.Stream();
        const std::string name = resource.Name();
        const std::uint64_t size = stream.Size();
        digest.AddBytes(name.c_str(), name.size() + 1);
        digest.AddBytes(&size, sizeof size);
        // Read where the loaders do not look: the streams' positions stay as they are.
        for (std::uint64_t done = 0; done < size;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
            const std::size_t got = ReadAt(stream.FileDescriptor(), buffer.data(), want, stream.FileOffset() + done);
            if (got != want)
                throw ELoadError("cannot read the resource " + name + " of the demo's executable");
            digest.AddBytes(buffer.data(), got);
            done += got;
        }
    }
    return digest.Text();
}

std::string DemoAssetsDigest(TResourceReader&& reader)
{
    return DemoAssetsDigest(reader);
}

void CheckCaptureSong(const TWAV& song)
{
    const TFmtChunk& format = song.FmtChunk;
    if (format.BitsPerSample != SampleBits || format.NumChannels == 0)
        throw ELoadError("the demo's song has " + std::to_string(format.BitsPerSample) + "-bit samples in " +
                         std::to_string(format.NumChannels) + " channels; the capture takes 16-bit samples");
    if (format.SampleRate == 0 || format.SampleRate > static_cast<std::uint32_t>(INT32_MAX))
        throw ELoadError("the demo's song has a rate of " + std::to_string(format.SampleRate) + " frames a second");
}

const std::int16_t* SongSamples(const TWAV& song)
{
    // The samples follow the song's 44-byte header: two-byte aligned.
    return reinterpret_cast<const std::int16_t*>(song.Data.Data());
}

std::int64_t SongSampleFrames(const TWAV& song)
{
    return static_cast<std::int64_t>(song.Data.Length() / (std::size_t{2} * song.FmtChunk.NumChannels));
}

TDemoSong::TDemoSong(const std::string& demoPath, const TLogSink& log)
    : Reader(std::make_unique<TResourceReader>(OpenDemoResources(demoPath)))
{
    bool found = false;
    for (std::size_t i = 0; i < Reader->Count() && !found; ++i) {
        TResource& resource = Reader->Item(i);
        if (ShortString(resource.Name()) != SongResource)
            continue;
        const TStartupDirectory startup;
        RunLoader([&] { Song.LoadFromResourceLazinessHack(resource, TLoadingContext(log, startup.Path)); });
        found = true;
    }
    if (!found)
        throw ELoadError("the demo's executable " + demoPath + " carries no song");
    CheckCaptureSong(Song);
}

const std::int16_t* TDemoSong::Samples() const
{
    return SongSamples(Song);
}

std::int64_t TDemoSong::SampleFrames() const
{
    return SongSampleFrames(Song);
}

std::int32_t TDemoSong::SampleRate() const
{
    return static_cast<std::int32_t>(Song.FmtChunk.SampleRate);
}

std::int32_t TDemoSong::Channels() const
{
    return Song.FmtChunk.NumChannels;
}
