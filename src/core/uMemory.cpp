// uMemory: zero-filled blocks from the kernel (large) or calloc (small), with
// transparent huge pages asked for where the kernel offers them, and private views
// of files.
#include "uMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22 // Linux 5.14; older headers lack the names
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t HugePageBytes = std::size_t{2} << 20;
constexpr std::size_t PageBytes = 4096;

std::uintptr_t RoundUp(std::uintptr_t value, std::size_t to)
{
    return (value + to - 1) / to * to;
}

} // namespace

TMemoryBlock::TMemoryBlock(std::size_t bytes) : Length(bytes)
{
    if (bytes == 0)
        return;
    if (bytes < LargeBlockBytes) {
        // calloc knows when its memory is fresh from the kernel and skips the zeroing then.
        Bytes = std::calloc(bytes, 1);
        if (!Bytes)
            throw std::bad_alloc();
        return;
    }
    // Map one huge page more than needed and start the block on a huge-page
    // boundary, so every whole 2 MiB of it can be one huge page.
    const std::size_t wanted = static_cast<std::size_t>(RoundUp(bytes, PageBytes));
    if (wanted > SIZE_MAX - HugePageBytes)
        throw std::bad_alloc();
    MappingLength = wanted + HugePageBytes;
    void* mapping = mmap(nullptr, MappingLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    Mapping = mapping;
    const auto address = reinterpret_cast<std::uintptr_t>(mapping);
    Bytes = static_cast<char*>(mapping) + (RoundUp(address, HugePageBytes) - address);
    // Only a hint: with huge pages switched off the block works the same, page by page.
    madvise(Bytes, wanted, MADV_HUGEPAGE);
}

TMemoryBlock::TMemoryBlock(TMemoryBlock&& other) noexcept
    : Bytes(std::exchange(other.Bytes, nullptr)), Length(std::exchange(other.Length, 0)),
      Mapping(std::exchange(other.Mapping, nullptr)), MappingLength(std::exchange(other.MappingLength, 0)),
      FileView(std::exchange(other.FileView, false))
{
}

TMemoryBlock& TMemoryBlock::operator=(TMemoryBlock&& other) noexcept
{
    if (this != &other) {
        Release();
        Bytes = std::exchange(other.Bytes, nullptr);
        Length = std::exchange(other.Length, 0);
        Mapping = std::exchange(other.Mapping, nullptr);
        MappingLength = std::exchange(other.MappingLength, 0);
        FileView = std::exchange(other.FileView, false);
    }
    return *this;
}

TMemoryBlock::~TMemoryBlock()
{
    Release();
}

void TMemoryBlock::Release() noexcept
{
    if (Mapping)
        munmap(Mapping, MappingLength);
    else
        std::free(Bytes);
    Bytes = nullptr;
    Length = 0;
    Mapping = nullptr;
    MappingLength = 0;
    FileView = false;
}

TMemoryBlock TMemoryBlock::ViewOfFile(int fd, std::uint64_t offset, std::size_t bytes)
{
    TMemoryBlock block;
    // Only a regular file has pages to show, and a page past its end would fault
    // when read: the whole range must lie inside the file as it is now.
    struct stat st{};
    if (bytes == 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return block;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    if (offset > fileSize || bytes > fileSize - offset)
        return block;
    // mmap takes a page-aligned file offset: map from the page the range starts in.
    const std::uint64_t skip = offset % PageBytes;
    if (bytes > SIZE_MAX - PageBytes - skip)
        return block;
    const std::size_t length = static_cast<std::size_t>(RoundUp(skip + bytes, PageBytes));
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, static_cast<off_t>(offset - skip));
    if (mapping == MAP_FAILED)
        return block;
    // Map the file's pages now, in one call, rather than fault by fault as they are
    // read; read faults, so no page is copied. An old kernel simply faults later.
    madvise(mapping, length, MADV_POPULATE_READ);
    block.Mapping = mapping;
    block.MappingLength = length;
    block.Bytes = static_cast<char*>(mapping) + skip;
    block.Length = bytes;
    block.FileView = true;
    return block;
}

void TMemoryBlock::PrepareForWriting(std::size_t offset, std::size_t count)
{
    if (!Mapping || FileView || offset >= Length)
        return;
    count = std::min(count, Length - offset);
    // madvise takes whole pages; the block starts on a page boundary.
    const std::size_t first = offset / PageBytes * PageBytes;
    const std::size_t end = RoundUp(offset + count, PageBytes);
    // A failure (an old kernel) only means the pages fault in as they are written.
    madvise(static_cast<char*>(Bytes) + first, end - first, MADV_POPULATE_WRITE);
}

namespace {

// Set once the heap keeps big blocks (KeepBigBlocksInHeap).
std::atomic<bool> HeapKeepsBigBlocks{false};

} // namespace

bool KeepBigBlocksInHeap()
{
    // Big allocations would otherwise get mappings of their own, fresh from the
    // kernel, and a freed block at the top of the heap would go back to it.
#if defined(M_MMAP_MAX) && defined(M_TRIM_THRESHOLD)
    static const bool keeps =
        mallopt(M_MMAP_MAX, 0) == 1 && mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max()) == 1;
#else
    // A heap without these options (the browser's) has no pages to fault in ahead.
    constexpr bool keeps = false;
#endif
    HeapKeepsBigBlocks = keeps;
    return keeps;
}

void PrepareHeapFor(std::size_t bytes)
{
    if (!HeapKeepsBigBlocks || bytes == 0)
        return;
    void* block = std::malloc(bytes);
    if (!block)
        return;
    // madvise takes whole pages: the pages wholly inside the block.
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const std::size_t skip = RoundUp(address, PageBytes) - address;
    const std::size_t length = bytes > skip ? (bytes - skip) / PageBytes * PageBytes : 0;
    if (length > 0) {
        char* const start = static_cast<char*>(block) + skip;
        madvise(start, length, MADV_HUGEPAGE);
        madvise(start, length, MADV_POPULATE_WRITE);
    }
    std::free(block);
}
