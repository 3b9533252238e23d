// Tests of the memory blocks and the arrays built on them: new elements read as
// zero however the array got its length, the pages of a large array that nothing
// writes stay out of memory, and a view of a file shows exactly its bytes.
#include "uMemory.h"
#include "uShared.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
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

// The byte at position i of the test file.
std::uint8_t FileByte(std::size_t i)
{
    return static_cast<std::uint8_t>(i * 7 + 3);
}

// A file of the given size holding FileByte(i) at position i, opened for reading
// and removed with its directory at the end.
class TPatternFile {
public:
    explicit TPatternFile(std::size_t size)
    {
        std::string pattern = ::testing::TempDir() + "morvel-view-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed, errno " << errno;
        Dir = pattern;
        Path = Dir + "/file";
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = FileByte(i);
        const int out = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (out < 0 || write(out, bytes.data(), size) != static_cast<ssize_t>(size))
            ADD_FAILURE() << "cannot write " << Path;
        close(out);
        Fd = open(Path.c_str(), O_RDONLY);
    }
    TPatternFile(const TPatternFile&) = delete;
    TPatternFile& operator=(const TPatternFile&) = delete;
    ~TPatternFile()
    {
        if (Fd >= 0)
            close(Fd);
        unlink(Path.c_str());
        rmdir(Dir.c_str());
    }
    // Closes the file and removes its name (a view must outlive both).
    void CloseAndRemove()
    {
        close(Fd);
        Fd = -1;
        unlink(Path.c_str());
    }
    int Fd = -1;
    std::string Dir, Path;
};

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
TEST(MemoryBlock, UntouchedPagesOfALargeBlockTakeNoMemory)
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

TEST(MemoryBlock, PreparingForWritingBacksExactlyThatRange)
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

TEST(MemoryBlock, SmallBlocksComeFromTheHeapLargeOnesFromTheKernel)
{
    const TMemoryBlock small(LargeBlockBytes - 1);
    const TMemoryBlock large(LargeBlockBytes);
    EXPECT_FALSE(small.Mapped());
    EXPECT_TRUE(large.Mapped());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.Data()) % LargeBlockBytes, 0u);
    EXPECT_EQ(TMemoryBlock(0).Data(), nullptr);
}

// The GL driver allocates a texture's storage with malloc and writes all of it:
// once the program has switched the heap to keeping big blocks and prepared it for
// that size, the allocation must find its pages backed already (so its first
// writes cost no faults), and the same must hold again for the next one.
TEST(PrepareHeapFor, TheNextBigAllocationFindsItsPagesBacked)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer brings its own allocator";
#endif
    if (!KernelPopulatesOnRequest())
        GTEST_SKIP() << "this kernel cannot populate a range on request";
    ASSERT_TRUE(KeepBigBlocksInHeap());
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

TEST(FileView, ShowsExactlyTheRangeAskedFor)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = 3 * page + 123;
    TPatternFile file(size);
    struct Case {
        std::uint64_t Offset;
        std::size_t Length;
    };
    const std::vector<Case> cases = {
        {0, 10},
        {70, 5000},       // starts inside a page, crosses into the next
        {page, page},     // exactly one page
        {page - 1, 2},    // two bytes on either side of a page boundary
        {size - 1, 1},    // the last byte
        {0, size},        // the whole file
        {2 * page + 5, size - 2 * page - 5}, // to the end, from inside the last whole page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.Offset << ", length " << c.Length);
        const TUInt8DynArray view = TUInt8DynArray::ViewOfFile(file.Fd, c.Offset, c.Length);
        ASSERT_EQ(view.Length(), c.Length);
        EXPECT_TRUE(view.ViewsFile());
        for (std::size_t i = 0; i < c.Length; ++i)
            ASSERT_EQ(view[i], FileByte(c.Offset + i)) << "element " << i;
    }
}

TEST(FileView, RefusesWhatItCannotShow)
{
    TPatternFile file(5000);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int directory = open(file.Dir.c_str(), O_RDONLY | O_DIRECTORY);
    struct Case {
        const char* Name;
        int Fd;
        std::uint64_t Offset;
        std::size_t Length;
    };
    const std::vector<Case> cases = {
        {"one byte past the end", file.Fd, 4999, 2},
        {"starts past the end", file.Fd, 6000, 1},
        {"the whole file and one more", file.Fd, 0, 5001},
        {"a length that wraps the offset around", file.Fd, 10, SIZE_MAX - 5},
        {"nothing", file.Fd, 0, 0},
        {"a pipe", pipeEnds[0], 0, 1},
        {"a directory", directory, 0, 1},
        {"no file at all", -1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TUInt8DynArray view = TUInt8DynArray::ViewOfFile(c.Fd, c.Offset, c.Length);
        EXPECT_EQ(view.Length(), 0u);
        EXPECT_EQ(view.Data(), nullptr);
        EXPECT_FALSE(view.ViewsFile());
    }
    // Elements wider than a byte must start where such an element may lie.
    EXPECT_EQ(TUInt32DynArray::ViewOfFile(file.Fd, 6, 4).Length(), 0u);
    EXPECT_EQ(TUInt32DynArray::ViewOfFile(file.Fd, 8, 4).Length(), 4u);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    close(directory);
}

// A view belongs to its array: writes change the array and never the file, the
// view outlives the file's name and descriptor, and resizing turns it into an
// array of its own that keeps the values.
TEST(FileView, IsTheArraysOwnAndOutlivesTheFile)
{
    TPatternFile file(3 * MiB);
    TUInt8DynArray view = TUInt8DynArray::ViewOfFile(file.Fd, 100, 2 * MiB);
    ASSERT_EQ(view.Length(), 2 * MiB);
    const TUInt8DynArray copy = view;
    view[5] = static_cast<std::uint8_t>(FileByte(105) + 1);
    EXPECT_EQ(copy[5], view[5]);
    std::uint8_t inFile = 0;
    ASSERT_EQ(pread(file.Fd, &inFile, 1, 105), 1);
    EXPECT_EQ(inFile, FileByte(105));
    file.CloseAndRemove();
    EXPECT_EQ(view[2 * MiB - 1], FileByte(100 + 2 * MiB - 1));
    view.SetLength(3 * MiB);
    EXPECT_FALSE(view.ViewsFile());
    EXPECT_EQ(view[5], static_cast<std::uint8_t>(FileByte(105) + 1));
    EXPECT_EQ(view[6], FileByte(106));
    EXPECT_EQ(view[2 * MiB - 1], FileByte(100 + 2 * MiB - 1));
    EXPECT_TRUE(ZeroFrom(view, 2 * MiB));
}

// A view takes no fresh memory of its own: preparing it for writing must not copy
// its pages (it would turn every page into a private copy).
TEST(FileView, PreparingForWritingCopiesNothing)
{
    TPatternFile file(4 * MiB);
    TUInt8DynArray view = TUInt8DynArray::ViewOfFile(file.Fd, 0, 4 * MiB);
    ASSERT_TRUE(view.ViewsFile());
    view.PrepareForWriting(0, 4 * MiB);
    // Nothing was written: the pages are still the file's, which a write to the
    // file through its descriptor shows through the view.
    const std::uint8_t changed = static_cast<std::uint8_t>(FileByte(MiB) + 1);
    const int out = open(file.Path.c_str(), O_WRONLY);
    ASSERT_GE(out, 0);
    ASSERT_EQ(pwrite(out, &changed, 1, MiB), 1);
    close(out);
    EXPECT_EQ(view[MiB], changed);
}
