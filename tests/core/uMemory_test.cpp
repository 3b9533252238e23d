// Tests of the zero-filled blocks and the arrays built on them: new elements read
// as zero however the array got its length, and the pages of a large array that
// nothing writes stay out of memory.
#include "uMemory.h"
#include "uShared.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// How many pages of [data, data + bytes) are resident; data is page-aligned.
std::size_t ResidentPages(const void* data, std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> map((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(data), bytes, map.data()) != 0)
        ADD_FAILURE() << "mincore failed, errno " << errno;
    std::size_t resident = 0;
    for (const unsigned char m : map)
        resident += m & 1u;
    return resident;
}

// True when every element from first on is zero.
bool ZeroFrom(const TUInt8DynArray& a, std::size_t first)
{
    for (std::size_t i = first; i < a.Length(); ++i)
        if (a[i] != 0)
            return false;
    return true;
}

// True when the kernel can populate a range for writing on request.
bool KernelPopulatesOnRequest()
{
    void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool ok = madvise(probe, 4096, 23 /* MADV_POPULATE_WRITE */) == 0;
    munmap(probe, 4096);
    return ok;
}

} // namespace

TEST(DynArray, CopiesShareTheBytes)
{
    TUInt8DynArray a(4);
    TUInt8DynArray b = a;
    b[2] = 7;
    EXPECT_EQ(a[2], 7);
    EXPECT_TRUE(a.SharesWith(b));
    EXPECT_EQ(a.Length(), 4u);
    EXPECT_EQ(TUInt8DynArray().Length(), 0u);
    EXPECT_EQ(TUInt8DynArray().Data(), nullptr);
}

// Every element is written, the array is resized through the sizes in turn, and
// then the kept elements must hold their values and every element beyond them must
// read zero, also where an earlier, longer length had written them.
TEST(DynArray, ResizingKeepsValuesAndNewElementsAreZero)
{
    struct Case {
        const char* Name;
        std::vector<std::size_t> Lengths;
    };
    const std::vector<Case> cases = {
        {"small grows", {16, 40}},
        {"small shrinks and grows again", {16, 8, 16}},
        {"small becomes large", {100, 3 * MiB}},
        {"large shrinks and grows again", {3 * MiB, MiB + 1, 5 * MiB}},
        {"large becomes small and large", {3 * MiB, 10, 3 * MiB}},
        {"to nothing and back", {4 * MiB, 0, 4 * MiB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TUInt8DynArray a;
        TUInt8DynArray shared = a; // a holder made before the storage exists shares nothing
        std::size_t valid = 0;     // elements [0, valid) hold i % 251 + 1
        for (const std::size_t length : c.Lengths) {
            a.SetLength(length);
            ASSERT_EQ(a.Length(), length);
            for (std::size_t i = 0; i < std::min(valid, length); ++i)
                ASSERT_EQ(a[i], static_cast<std::uint8_t>(i % 251 + 1)) << "element " << i;
            ASSERT_TRUE(ZeroFrom(a, std::min(valid, length)));
            for (std::size_t i = 0; i < length; ++i)
                a[i] = static_cast<std::uint8_t>(i % 251 + 1);
            valid = length;
        }
        EXPECT_EQ(shared.Length(), 0u);
    }
}

TEST(DynArray, CopiesSeeTheNewLength)
{
    TUInt8DynArray a(8);
    TUInt8DynArray b = a;
    a[3] = 9;
    b.SetLength(3 * MiB);
    EXPECT_EQ(a.Length(), 3 * MiB);
    EXPECT_EQ(a[3], 9);
    EXPECT_TRUE(a.SharesWith(b));
}

TEST(DynArray, AtRefusesIndicesOutsideTheArray)
{
    TUInt8DynArray none;
    EXPECT_THROW(none.At(0), std::out_of_range);
    TUInt8DynArray a(5);
    a.At(4) = 1;
    EXPECT_EQ(a[4], 1);
    EXPECT_THROW(a.At(5), std::out_of_range);
}

TEST(DynArray, RecordsStartAsZero)
{
    struct TRecord {
        long double X;
        std::int32_t N;
    };
    TDynArray<TRecord> a(3);
    a[1].X = 2.5L;
    a.SetLength(LargeBlockBytes / sizeof(TRecord) + 1);
    EXPECT_EQ(a[0].X, 0.0L);
    EXPECT_EQ(a[1].X, 2.5L);
    EXPECT_EQ(a[a.Length() - 1].N, 0);
}

// The point of the large blocks: sizing an array does not write it, so memory is
// only taken by the pages that are written.
TEST(ZeroedBlock, UntouchedPagesOfALargeBlockTakeNoMemory)
{
    TUInt8DynArray a(64 * MiB);
    EXPECT_EQ(ResidentPages(a.Data(), a.Length()), 0u);
    a[10 * MiB] = 1;
    const std::size_t resident = ResidentPages(a.Data(), a.Length());
    // One page, or one huge page where the kernel gives those.
    EXPECT_GE(resident, 1u);
    EXPECT_LE(resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), 2 * MiB);
    EXPECT_TRUE(ZeroFrom(a, 10 * MiB + 1));
}

TEST(ZeroedBlock, PreparingForWritingBacksExactlyThatRange)
{
    if (!KernelPopulatesOnRequest())
        GTEST_SKIP() << "this kernel cannot populate a range on request";
    TUInt8DynArray a(32 * MiB);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    a.PrepareForWriting(4 * MiB, 4 * MiB);
    // A range reaching past the end is cut at the end.
    a.PrepareForWriting(30 * MiB, 100 * MiB);
    EXPECT_EQ(ResidentPages(a.Data() + 4 * MiB, 4 * MiB), 4 * MiB / page);
    EXPECT_EQ(ResidentPages(a.Data() + 30 * MiB, 2 * MiB), 2 * MiB / page);
    EXPECT_EQ(ResidentPages(a.Data(), 4 * MiB), 0u);
    EXPECT_EQ(ResidentPages(a.Data() + 8 * MiB, 22 * MiB), 0u);
    // Backed, and still zero.
    EXPECT_TRUE(ZeroFrom(a, 0));
}

TEST(ZeroedBlock, SmallBlocksComeFromTheHeapLargeOnesFromTheKernel)
{
    const TZeroedBlock small(LargeBlockBytes - 1);
    const TZeroedBlock large(LargeBlockBytes);
    EXPECT_FALSE(small.Mapped());
    EXPECT_TRUE(large.Mapped());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.Data()) % LargeBlockBytes, 0u);
    EXPECT_EQ(TZeroedBlock(0).Data(), nullptr);
}

// The GL driver allocates a texture's storage with malloc and writes all of it:
// after the heap was prepared for that size, the allocation must find its pages
// backed already (so its first writes cost no faults), and the same must hold
// again for the next one.
TEST(PrepareHeapFor, TheNextBigAllocationFindsItsPagesBacked)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer brings its own allocator";
#endif
    if (!KernelPopulatesOnRequest())
        GTEST_SKIP() << "this kernel cannot populate a range on request";
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<void*> kept;
    for (const std::size_t bytes : {64 * MiB, 8 * MiB + 12345, 5 * MiB}) {
        SCOPED_TRACE(bytes);
        PrepareHeapFor(bytes + MiB);
        void* block = std::malloc(bytes + 4096);
        ASSERT_NE(block, nullptr);
        // Kept allocated until the end: each round must be prepared afresh.
        kept.push_back(block);
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        const std::size_t skip = (page - address % page) % page;
        const std::size_t pages = bytes / page - 1;
        EXPECT_EQ(ResidentPages(static_cast<char*>(block) + skip, pages * page), pages);
    }
    for (void* block : kept)
        std::free(block);
}
