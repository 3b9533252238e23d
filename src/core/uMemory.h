// uMemory: blocks of memory that start as zero bytes without anything writing
// them (large blocks come straight from the kernel, whose fresh pages read as zero
// and cost nothing until touched; small ones from calloc), and heap memory made
// ready for a library's big allocations. Depends on glibc's malloc and POSIX memory calls.
#pragma once

#include <cstddef>

// Blocks at least this large are mapped from the kernel and asked for transparent
// huge pages: a first touch then costs one fault per 2 MiB instead of one per 4 KiB.
inline constexpr std::size_t LargeBlockBytes = std::size_t{2} << 20;

// One zero-filled block of memory with one owner. Pages of a large block that are
// never written stay untouched: they take no resident memory and read as zero.
class TZeroedBlock {
public:
    TZeroedBlock() = default;
    // Raises std::bad_alloc when the memory cannot be had.
    explicit TZeroedBlock(std::size_t bytes);
    TZeroedBlock(const TZeroedBlock&) = delete;
    TZeroedBlock& operator=(const TZeroedBlock&) = delete;
    TZeroedBlock(TZeroedBlock&& other) noexcept;
    TZeroedBlock& operator=(TZeroedBlock&& other) noexcept;
    ~TZeroedBlock();

    void* Data() const { return Bytes; }
    std::size_t Size() const { return Length; }
    // True when the block was mapped from the kernel (a large block).
    bool Mapped() const { return Mapping != nullptr; }

    // Has the kernel back the given byte range with memory now, in one call,
    // rather than fault by fault as it is first written. For ranges that are about
    // to be written whole; a kernel without the call simply faults later.
    void PrepareForWriting(std::size_t offset, std::size_t count);

private:
    void Release() noexcept;
    void* Bytes = nullptr;
    std::size_t Length = 0;
    void* Mapping = nullptr; // the whole mapping of a large block (Bytes lies inside)
    std::size_t MappingLength = 0;
};

// Makes the next heap allocation of up to `bytes` on this thread find memory that
// is backed already, by huge pages where the kernel gives them. For a library that
// allocates a big buffer with malloc and writes all of it at once (the GL driver's
// storage of a texture): its first touches would otherwise fault 4 KiB at a time.
// The first call switches the heap to serving big allocations itself and to keeping
// what is freed, for the rest of the process, so that the memory prepared here is
// the memory the next big allocation gets.
void PrepareHeapFor(std::size_t bytes);
