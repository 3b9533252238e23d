// uMemory: blocks of memory that start as zero bytes without anything writing
// them (large blocks come straight from the kernel, whose fresh pages read as zero
// and cost nothing until touched; small ones from calloc), blocks that show a
// range of a file without copying it, and heap memory made ready for a library's
// big allocations. Depends on glibc's malloc and POSIX memory calls.
#pragma once

#include <cstddef>
#include <cstdint>

// Blocks at least this large are mapped from the kernel and asked for transparent
// huge pages: a first touch then costs one fault per 2 MiB instead of one per 4 KiB.
inline constexpr std::size_t LargeBlockBytes = std::size_t{2} << 20;

// One block of memory with one owner: either zero-filled, or a private view of a
// range of a file. Pages of a large zero-filled block that are never written stay
// untouched: they take no resident memory and read as zero.
class TMemoryBlock {
public:
    TMemoryBlock() = default;
    // A zero-filled block. Raises std::bad_alloc when the memory cannot be had.
    explicit TMemoryBlock(std::size_t bytes);
    TMemoryBlock(const TMemoryBlock&) = delete;
    TMemoryBlock& operator=(const TMemoryBlock&) = delete;
    TMemoryBlock(TMemoryBlock&& other) noexcept;
    TMemoryBlock& operator=(TMemoryBlock&& other) noexcept;
    ~TMemoryBlock();

    // A block holding the file's bytes [offset, offset + bytes), mapped rather
    // than read: its pages are the file's own pages in the page cache, shared and
    // already in memory when the file was just read or written, so showing them
    // costs neither fresh memory nor a copy. A page the owner writes becomes a
    // private copy; the file never changes. The whole range must lie inside the
    // file, and the file must not shrink while the block lives (a page cut off
    // could no longer be read): meant for the running executable and for files of
    // our own. An empty block when the file cannot be mapped or the range does not
    // lie inside it (the caller then reads the bytes the ordinary way).
    static TMemoryBlock ViewOfFile(int fd, std::uint64_t offset, std::size_t bytes);

    void* Data() const { return Bytes; }
    std::size_t Size() const { return Length; }
    // True when the block was mapped from the kernel (a large zero-filled block,
    // or a view of a file).
    bool Mapped() const { return Mapping != nullptr; }
    // True when the block is a view of a file.
    bool ViewsFile() const { return FileView; }

    // Has the kernel back the given byte range of a zero-filled block with memory
    // now, in one call, rather than fault by fault as it is first written. For
    // ranges that are about to be written whole; a kernel without the call simply
    // faults later. Nothing for a view of a file, whose pages are the file's.
    void PrepareForWriting(std::size_t offset, std::size_t count);

private:
    void Release() noexcept;
    void* Bytes = nullptr;
    std::size_t Length = 0;
    void* Mapping = nullptr; // the whole mapping of a large block or view (Bytes lies inside)
    std::size_t MappingLength = 0;
    bool FileView = false;
};

// Switches the heap, for the rest of the process, to serving big allocations
// itself and to keeping what is freed, so that the memory PrepareHeapFor makes
// ready is the memory the next big allocation gets. A policy for the whole process
// and every library in it: a program asks for it itself (the demo does, for its GL
// driver's textures; the capture does not, and FFmpeg's buffers keep glibc's own
// ways). False, and nothing changed, where the heap has no such options.
bool KeepBigBlocksInHeap();

// Makes the next heap allocation of up to `bytes` on this thread find memory that
// is backed already, by huge pages where the kernel gives them. For a library that
// allocates a big buffer with malloc and writes all of it at once (the GL driver's
// storage of a texture): its first touches would otherwise fault 4 KiB at a time.
// Does nothing unless KeepBigBlocksInHeap has switched the heap: a block freed back
// to the kernel would take its prepared pages with it.
void PrepareHeapFor(std::size_t bytes);
