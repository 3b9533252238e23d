// uDemoAssets: the demo's assets as the capture reads them from the demo's own
// executable beside it (no second copy ships): its resources, opened with a
// one-line error naming the file; a private directory for the loaders' start-up
// files; and the song alone, for a join, which draws nothing and so loads no
// picture, no font and needs no GL. Depends on uResources, uFiles and uWAV.
#pragma once

#include "uResources.h"
#include "uWAV.h"

#include <cstdint>
#include <memory>
#include <string>

// The file name of the demo's executable, which lies beside the capture's.
inline constexpr const char* DemoExecutableName = "nalvo-rumo-mrvel";

// The demo's executable beside the running program's.
std::string DemoExecutablePath();

// The reader of the resources of the demo's executable at demoPath; refuses
// (ELoadError, the line naming the file and the reason) a file that cannot be
// read or carries no resources.
TResourceReader OpenDemoResources(const std::string& demoPath);

// A private directory for the loaders' start-up files, removed with every file in
// it when it goes, and by the interrupt handlers while it exists (a path ending
// in "/").
class TStartupDirectory {
public:
    TStartupDirectory();
    ~TStartupDirectory();
    TStartupDirectory(const TStartupDirectory&) = delete;
    TStartupDirectory& operator=(const TStartupDirectory&) = delete;
    std::string Path;

private:
    int Slot = -1;
};

// The digest of the demo's assets as reader holds them (each resource's name,
// size and bytes), which a part records and a join compares with its own demo's.
std::string DemoAssetsDigest(TResourceReader& reader);
std::string DemoAssetsDigest(TResourceReader&& reader);

// Refuses (ELoadError) a song that has not what the capture stores as it is:
// 16-bit samples in at least one channel, at a rate that fits 32 bits.
void CheckCaptureSong(const TWAV& song);

// The demo's song alone, loaded from its executable as the demo loads it (the WAV
// loader by way of a start-up file in a private directory); the loader's lines go
// to log. Whatever stops the song from loading leaves as a refusal (ELoadError).
class TDemoSong {
public:
    TDemoSong(const std::string& demoPath, const TLogSink& log);
    TDemoSong(const TDemoSong&) = delete;
    TDemoSong& operator=(const TDemoSong&) = delete;

    // The song's samples, interleaved signed 16-bit, and their format.
    const std::int16_t* Samples() const;
    std::int64_t SampleFrames() const;
    std::int32_t SampleRate() const;
    std::int32_t Channels() const;

private:
    // The samples are a view of the loaded song, which keeps the file it came from.
    std::unique_ptr<TResourceReader> Reader;
    TWAV Song;
};

// The same of any loaded song: interleaved signed 16-bit samples and their format.
const std::int16_t* SongSamples(const TWAV& song);
std::int64_t SongSampleFrames(const TWAV& song);
