// uResources: the named resources embedded in the executable's own ELF file.
// Opens the file, checks and walks the resource tree of the resource section, and
// hands each loader a stream over exactly its resource's bytes. Depends on uShared
// and uFiles.
#pragma once

#include "uFiles.h"
#include "uShared.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The name of the ELF section that holds the resources.
inline constexpr const char* ResourceSectionName = ".mrvlres";

// A read-only, seekable stream over one resource's bytes in the file. Reads go
// straight to the file (pread); nothing is buffered.
class TResourceStream {
public:
    TResourceStream(std::shared_ptr<const int> file, std::uint64_t fileOffset, std::uint64_t size);
    std::uint64_t Size() const { return Length; }
    std::uint64_t Position() const { return Pos; }
    // Where the resource's first byte lies in the file (for tools and tests that
    // patch a copy of the executable).
    std::uint64_t FileOffset() const { return Offset; }
    // The open file the resource lies in (owned by the reader).
    int FileDescriptor() const { return *File; }
    // Reads up to count bytes from the current position; returns how many arrived
    // (fewer at the end, 0 past it).
    std::size_t Read(void* buffer, std::size_t count);
    // Moves the position to an absolute offset from the start of the resource.
    void Seek(std::uint64_t position);
    // Reads exactly count bytes or raises EReadError("Stream read error").
    void ReadBuffer(void* buffer, std::size_t count);

private:
    std::shared_ptr<const int> File;
    std::uint64_t Offset;
    std::uint64_t Length;
    std::uint64_t Pos = 0;
};

// One embedded resource: type, name (at most 255 bytes), language and its data.
class TResource {
public:
    TResource(std::uint32_t type, std::string name, std::uint32_t language, TResourceStream stream);
    std::uint32_t Type() const { return ResType; }
    const std::string& Name() const { return ResName; }
    std::uint32_t Language() const { return ResLanguage; }
    TResourceStream& Stream() { return Data; }

private:
    std::uint32_t ResType;
    std::string ResName;
    std::uint32_t ResLanguage;
    TResourceStream Data;
};

// The reader: keeps the file open for as long as it (or a stream) lives.
class TResourceReader {
public:
    // Opens an ELF file and enumerates its resources in stored order. A file that
    // cannot be opened raises EFOpenError; a file without the resource section has
    // no resources; a malformed section raises EResourceError saying what is wrong.
    static TResourceReader Open(const std::string& path);
    // The running executable: the file that /proc/self/exe opens, which is the
    // running one even when its path names another file by now; the messages name
    // that path (the link's target).
    static TResourceReader OpenSelf();

    std::size_t Count() const { return Items.size(); }
    TResource& Item(std::size_t i) { return Items.at(i); }

private:
    // The resources of the open file, named path in the messages.
    static TResourceReader Read(const std::shared_ptr<const int>& file, const std::string& path);
    std::vector<TResource> Items;
};

// A resource over the whole of an ordinary file (for tests and tools): type 10,
// language 1033. Raises EFOpenError when the file cannot be opened.
TResource ResourceFromFile(std::string name, const std::string& path);

// Copies a resource's whole data stream into a new start-up file, which stays
// open: used by the loaders that hand a library a file, by its name (they close
// it first) or by its descriptor.
void CopyResourceToNewFile(TResource& resource, TStartupFile& file);
