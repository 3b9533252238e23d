// Tests of the resource section: the bytes the generator lays out in a small
// fixture executable, the reader's walk and its refusal of malformed files, the
// streams, and the generator's refusals.
#include "uResources.h"

#include "uFiles.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// The fixture's assets in the order the tree must store them (ascending bytes:
// upper case before lower case), whatever order the build lists them in.
struct TFixtureAsset {
    const char* Name;
    const char* File;
    // Each block starts at a multiple of 8: the names end at 0xEF, so BANANA's data go to 0xF0.
    // CHERRY_7 ends at 0x105, so apple's data move up to 0x108.
    std::uint64_t DataOffset; // section offset of its data block
    std::uint32_t Size;
};
const TFixtureAsset Assets[] = {
    {"BANANA", "banana.bin", 0xF0, 16},
    {"CHERRY_7", "cherry.bin", 0x100, 5},
    {"apple", "apple.bin", 0x108, 13},
};
// The last data block ends at 0x108 + 13 = 0x115, and the section is padded to the next multiple
// of 8. A change in an asset's size or name length shifts these offsets and those in the
// corruption table.
constexpr std::uint64_t SectionSize = 0x118;

// Reads the file in one go. A file that cannot be opened records a failure but does not stop the
// caller, which goes on with an empty vector.
TBytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FixtureAsset(const char* file)
{
    return std::string(MORVEL_RES_FIXTURES) + "/" + file;
}

// The getters and setters here work on little-endian values at a byte offset. They index with
// at(), so an offset past the end throws std::out_of_range and fails the test instead of reading
// beyond the buffer.
std::uint16_t Get16(const TBytes& b, std::uint64_t at)
{
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

std::uint32_t Get32(const TBytes& b, std::uint64_t at)
{
    std::uint32_t v = 0;
    // Goes from the highest byte down, so that each shift makes room for the next lower one: the
    // bytes 78 56 34 12 give 0x12345678.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | b.at(at + i);
    return v;
}

std::uint64_t Get64(const TBytes& b, std::uint64_t at)
{
    return Get32(b, at) | (std::uint64_t{Get32(b, at + 4)} << 32);
}

void Put32(TBytes& b, std::uint64_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// Writes the low half first, then the high half four bytes on, the same order in which Get64 joins
// them.
void Put64(TBytes& b, std::uint64_t at, std::uint64_t v)
{
    Put32(b, at, static_cast<std::uint32_t>(v));
    Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// A plain view of the fixture's ELF sections (the test trusts its own fixture).
struct TSection {
    std::string Name;
    // Kept so that a test can patch a header field in the file's bytes: the type lies at + 4, the
    // file offset at + 0x18 and the size at + 0x20.
    std::uint64_t HeaderAt; // file offset of the section header
    std::uint32_t NameAt;   // sh_name
    std::uint32_t Type;
    std::uint64_t Flags, Addr, Offset, Size;
};

// Walks the ELF64 section header table: its file offset is at 0x28 of the file header, the number
// of entries at 0x3C and the index of the section holding the names at 0x3E. An entry is 64 bytes
// long.
std::vector<TSection> Sections(const TBytes& f)
{
    const std::uint64_t shoff = Get64(f, 0x28);
    const std::uint16_t shnum = Get16(f, 0x3C);
    const std::uint16_t shstrndx = Get16(f, 0x3E);
    // The names are found through the name section's own header, whose field at 0x18 is the file
    // offset of its bytes. It has to be known before the loop, since a header holds just an offset
    // into that table.
    const std::uint64_t strtab = Get64(f, shoff + std::uint64_t{64} * shstrndx + 0x18);
    std::vector<TSection> out;
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::uint64_t h = shoff + 64 * i;
        TSection s{"", h, Get32(f, h), Get32(f, h + 4), Get64(f, h + 8), Get64(f, h + 0x10), Get64(f, h + 0x18),
                   Get64(f, h + 0x20)};
        // The table stores zero-terminated strings, so the name runs from its first byte to the
        // next zero. at() checks the first byte alone, which is enough for the intact fixture.
        s.Name = reinterpret_cast<const char*>(&f.at(strtab + s.NameAt));
        out.push_back(s);
    }
    return out;
}

// Returns the first section of that name. When there is none, the failure is recorded and a
// section of zeros comes back, so the caller's later checks run on zeros and fail as well.
TSection Find(const std::vector<TSection>& all, const std::string& name)
{
    for (const TSection& s : all)
        if (s.Name == name)
            return s;
    ADD_FAILURE() << "no section " << name;
    return {};
}

// A scratch directory of the test's own, removed at the end.
class ResourceFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and
        // it holds the real directory name afterwards.
        std::string pattern = ::testing::TempDir() + "morvel-res-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // The trailing slash lets tests append a file name directly. It also counts in Dir.size(),
        // which the long path test uses to cut paths relative to Dir.
        Dir = pattern + "/";
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }

    std::string Write(const std::string& name, const TBytes& bytes)
    {
        std::string path = Dir + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed before the check, because buffered bytes may reach the disk only now; a full disk
        // would otherwise go unnoticed.
        out.close();
        EXPECT_TRUE(out) << "cannot write " << path;
        return path;
    }

    std::string Dir;
};

// Rewinds first, so the result does not depend on earlier reads. It leaves the resource's stream
// at its end.
TBytes ReadAll(TResource& r)
{
    TBytes b(r.Stream().Size());
    r.Stream().Seek(0);
    r.Stream().ReadBuffer(b.data(), b.size());
    return b;
}

// The reader must list the fixture's three resources in stored order with
// exactly the asset bytes.
void ExpectFixtureResources(TResourceReader& reader)
{
    // The assertion leaves this helper when the counts differ, so the loop does not ask for an
    // item the reader lacks. The calling test itself goes on.
    ASSERT_EQ(reader.Count(), std::size(Assets));
    for (std::size_t i = 0; i < std::size(Assets); ++i) {
        TResource& r = reader.Item(i);
        EXPECT_EQ(r.Name(), Assets[i].Name);
        EXPECT_EQ(r.Type(), 10u);
        EXPECT_EQ(r.Language(), 1033u);
        EXPECT_EQ(r.Stream().Size(), Assets[i].Size);
        // Has to come before ReadAll, which moves the position: a freshly opened resource must
        // stand at its start.
        EXPECT_EQ(r.Stream().Position(), 0u);
        EXPECT_EQ(ReadAll(r), ReadBytes(FixtureAsset(Assets[i].File))) << Assets[i].Name;
    }
}

TEST(ResourceSection, HoldsTheTreeByteForByte)
{
    const TBytes file = ReadBytes(MORVEL_RES_FIXTURE);
    const auto all = Sections(file);
    const TSection res = Find(all, ResourceSectionName);
    const TSection handles = Find(all, ".mrvlres.handles");

    EXPECT_EQ(res.Type, 1u); // SHT_PROGBITS
    EXPECT_EQ(res.Flags & 3, 3u); // SHF_WRITE | SHF_ALLOC
    // Fields and data blocks sit at multiples of 8 within the section, so they are aligned in
    // memory only if the section's address is too.
    EXPECT_EQ(res.Addr % 8, 0u);
    ASSERT_EQ(res.Size, SectionSize);
    EXPECT_EQ(handles.Type, 8u); // SHT_NOBITS: no bytes in the file
    EXPECT_EQ(handles.Flags & 3, 3u);
    // One 8-byte slot for each resource: 24 bytes for the three here.
    EXPECT_EQ(handles.Size, 8 * std::size(Assets));

    // The expected image, every other byte zero.
    const std::uint64_t a = res.Addr;
    // After the 0x18-byte header come nodes of 24 bytes: a number or name address at + 0, the
    // count of named children at + 8, of numbered children at + 12, and the address of the first
    // child at + 16. A language node keeps its handle at + 8, its data size at + 12 and the data
    // address at + 16. Root, type, three names and three languages thus fill 0x18 to 0xD8.
    TBytes want(SectionSize, 0);
    Put64(want, 0x00, a + 0x18);          // RootNode
    Put32(want, 0x08, 3);                 // ResourceCount
    Put32(want, 0x0C, 0);                 // UsedHandles
    Put64(want, 0x10, handles.Addr);      // HandleTable
    Put64(want, 0x18, 0);                 // root: number 0,
    Put32(want, 0x24, 1);                 //   one numbered child,
    Put64(want, 0x28, a + 0x30);          //   the type node
    Put64(want, 0x30, 10);                // type 10,
    Put32(want, 0x38, 3);                 //   three named children,
    Put64(want, 0x40, a + 0x48);          //   the name nodes
    const std::uint64_t names[] = {0xD9, 0xE0, 0xE9}; // packed after the one zero byte at 0xD8
    for (std::size_t i = 0; i < 3; ++i) {
        // Name node i leads to language node i. For i = 1 these are 0x60 and 0xA8, with the child
        // address written at 0x70 and the data address at 0xB8.
        const std::uint64_t node = 0x48 + 24 * i, leaf = 0x90 + 24 * i;
        Put64(want, node, a + names[i]);
        Put32(want, node + 12, 1);
        Put64(want, node + 16, a + leaf);
        Put64(want, leaf, 1033);
        Put32(want, leaf + 12, Assets[i].Size);
        Put64(want, leaf + 16, a + Assets[i].DataOffset);
        // Copies the name without its terminator, which is already there from the zero fill.
        // BANANA takes 0xD9 to 0xDE, its zero is at 0xDF, and the next name starts at 0xE0.
        std::memcpy(&want[names[i]], Assets[i].Name, std::strlen(Assets[i].Name));
        const TBytes data = ReadBytes(FixtureAsset(Assets[i].File));
        ASSERT_EQ(data.size(), Assets[i].Size);
        std::copy(data.begin(), data.end(), want.begin() + static_cast<std::ptrdiff_t>(Assets[i].DataOffset));
    }
    const TBytes got(file.begin() + static_cast<std::ptrdiff_t>(res.Offset),
                     file.begin() + static_cast<std::ptrdiff_t>(res.Offset + res.Size));
    ASSERT_EQ(got.size(), want.size());
    // Compares byte by byte instead of as whole vectors, so that a failure names the offset, which
    // leads to the field in the layout above.
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "at section offset 0x" << std::hex << i;
}

TEST(ResourceSection, LiesInTheWritableSegmentWithLinkTimeAddresses)
{
    const TBytes file = ReadBytes(MORVEL_RES_FIXTURE);
    const auto all = Sections(file);
    const TSection res = Find(all, ResourceSectionName);

    // A writable PT_LOAD maps the section's file bytes at the section's address.
    const std::uint64_t phoff = Get64(file, 0x20);
    const std::uint16_t phnum = Get16(file, 0x38);
    bool mapped = false;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint64_t p = phoff + 56 * i;
        // A program header is 56 bytes: type at 0, flags at 4, file offset at 8, address at 0x10
        // and size in the file at 0x20. The file size is used, not the size in memory, because
        // what lies beyond it is zero-filled and would not carry the section's bytes.
        const std::uint64_t vaddr = Get64(file, p + 0x10), offset = Get64(file, p + 8), filesz = Get64(file, p + 0x20);
        // Type 1 is PT_LOAD and flag 2 is PF_W. The last condition ties both views together: the
        // section's distance from the segment's start must be the same in memory as in the file.
        if (Get32(file, p) == 1 && (Get32(file, p + 4) & 2) && res.Addr >= vaddr &&
            res.Addr + res.Size <= vaddr + filesz && offset + (res.Addr - vaddr) == res.Offset)
            mapped = true;
    }
    EXPECT_TRUE(mapped);

    // A position-independent executable is moved when loaded: the loader adds
    // the load address to each address in the section (R_X86_64_RELATIVE,
    // whose addend is the link-time address). The file must hold those very
    // link-time addresses, which the reader turns into offsets, and no other
    // kind of relocation may touch the section.
    constexpr std::uint32_t RelativeRelocation = 8; // R_X86_64_RELATIVE
    std::size_t patched = 0;
    for (const TSection& s : all)
        if (s.Type == 4) // SHT_RELA
            for (std::uint64_t at = s.Offset; at + 24 <= s.Offset + s.Size; at += 24) {
                // A relocation entry is 24 bytes: the address to patch, the type in the low half
                // of the next eight, and the addend at + 16. The loop bound leaves out a partial
                // entry at the end.
                const std::uint64_t target = Get64(file, at);
                // Relocations for the rest of the program are of no interest here; the first
                // address past the section counts as outside.
                if (target < res.Addr || target >= res.Addr + res.Size)
                    continue;
                ++patched;
                EXPECT_EQ(Get32(file, at + 8), RelativeRelocation) << s.Name << " at 0x" << std::hex << target;
                // A patch writes eight bytes, so one starting in the section's last seven would
                // run over its end. This stops the test before the next line reads such a place.
                ASSERT_LE(target + 8, res.Addr + res.Size);
                EXPECT_EQ(Get64(file, res.Offset + (target - res.Addr)), Get64(file, at + 16))
                    << "the file's address differs from the one the loader writes at 0x" << std::hex << target;
            }
    // Linked at a fixed address (ET_EXEC) nothing is patched; a PIE (ET_DYN)
    // patches every address in the tree.
    if (Get16(file, 0x10) == 3)
        EXPECT_GT(patched, 0u);
    else
        EXPECT_EQ(patched, 0u);
}

TEST(ResourceReader, ListsTheFixtureInStoredOrder)
{
    TResourceReader reader = TResourceReader::Open(MORVEL_RES_FIXTURE);
    ExpectFixtureResources(reader);
}

TEST(ResourceReader, ReadsItsOwnExecutable)
{
    // Passes only when the test program itself is linked with the same three resources as the
    // fixture, so the build has to give it that section.
    TResourceReader reader = TResourceReader::OpenSelf();
    ExpectFixtureResources(reader);
}

// The executable's path is used whole: one longer than 255 bytes, cut, would name
// another file (planted here with no resources in it).
TEST_F(ResourceFiles, ProgramFindsItselfThroughALongPath)
{
    // Either directory name stays below the usual limit of 255 bytes for one name, while the two
    // together push the path well beyond 255. With a Dir of 30 bytes the cut falls 24 letters into
    // the second name, so the decoy becomes a file of 24 b's beside that directory.
    const std::string dir = Dir + std::string(200, 'a') + "/" + std::string(200, 'b') + "/";
    const std::string exe = dir + "resources_fixture";
    const std::string cut = exe.substr(0, 255);
    // The cut path must reach past Dir to give the decoy a name: a Dir of 249 bytes still leaves
    // six characters for it.
    if (Dir.size() >= 250)
        GTEST_SKIP() << "temporary directory path too long";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    TBytes decoy = ReadBytes(MORVEL_RES_FIXTURE);
    const TSection res = Find(Sections(decoy), ResourceSectionName);
    Put32(decoy, res.HeaderAt + 4, 8); // a NOBITS resource section: refused if opened
    Write(cut.substr(Dir.size()), decoy);
    Write(exe.substr(Dir.size()), ReadBytes(MORVEL_RES_FIXTURE));
    // A file written through a stream has no execute permission, and the shell could not start the
    // copy without it.
    ASSERT_EQ(chmod(exe.c_str(), 0700), 0);
    ASSERT_EQ(chmod(cut.c_str(), 0700), 0);

    // Standard error goes into the same file, so a message from the program spoils the exact
    // comparison below and appears in the failure text.
    const int status = std::system(("'" + exe + "' >'" + Dir + "out' 2>&1").c_str());
    const TBytes out = ReadBytes(Dir + "out");
    EXPECT_EQ(std::string(out.begin(), out.end()), "BANANA 16\nCHERRY_7 5\napple 13\n");
    EXPECT_EQ(status, 0);
}

// The file put at the executable's path while it starts (an update) is not the
// running program: the reader reads the running file through the link itself.
TEST_F(ResourceFiles, ProgramReadsItsRunningFileWhenItsPathNamesAnotherByNow)
{
    const std::string exe = Dir + "resources_fixture";
    Write("resources_fixture", ReadBytes(MORVEL_RES_FIXTURE));
    ASSERT_EQ(chmod(exe.c_str(), 0700), 0);
    // The option makes the program rename a text file over its own path before it opens itself.
    // The running process keeps the old file alive although no name leads to it any more.
    const int status = std::system(("'" + exe + "' --replace-self-first >'" + Dir + "out' 2>&1").c_str());
    const TBytes out = ReadBytes(Dir + "out");
    EXPECT_EQ(std::string(out.begin(), out.end()), "BANANA 16\nCHERRY_7 5\napple 13\n");
    EXPECT_EQ(status, 0);
    // The path now names the other file indeed.
    const TBytes now = ReadBytes(exe);
    // Guards the test itself: had the rename not happened, the output above would be right without
    // showing anything about a replaced path.
    EXPECT_EQ(std::string(now.begin(), now.end()), "not this program\n");
}

TEST(ResourceReader, MissingFileIsAnOpenError)
{
    EXPECT_THROW(TResourceReader::Open("/nonexistent/morvel-no-such-file"), EFOpenError);
}

// Covers the two ways to read: Read returns how many bytes it got, which may be fewer than asked
// or none, while ReadBuffer delivers the full amount or raises EReadError.
TEST(ResourceStream, ReadsSeeksAndRefusesShortReads)
{
    TResourceReader reader = TResourceReader::Open(MORVEL_RES_FIXTURE);
    ASSERT_EQ(reader.Count(), 3u);
    TResourceStream& s = reader.Item(2).Stream(); // apple, 13 bytes
    const TBytes apple = ReadBytes(FixtureAsset("apple.bin"));
    std::uint8_t buf[32];

    EXPECT_EQ(s.Read(buf, sizeof buf), 13u); // fewer at the end
    EXPECT_EQ(TBytes(buf, buf + 13), apple);
    EXPECT_EQ(s.Position(), 13u);
    EXPECT_EQ(s.Read(buf, 1), 0u);

    s.Seek(10);
    EXPECT_EQ(s.Read(buf, 8), 3u);
    EXPECT_EQ(TBytes(buf, buf + 3), TBytes(apple.begin() + 10, apple.end()));

    s.Seek(4);
    s.ReadBuffer(buf, 9); // exactly to the end
    EXPECT_EQ(TBytes(buf, buf + 9), TBytes(apple.begin() + 4, apple.end()));

    // Eight bytes are left from position 5, one fewer than the nine asked for; from position 4
    // above, the same request just fits.
    s.Seek(5);
    try {
        s.ReadBuffer(buf, 9);
        FAIL() << "no error past the end";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }

    // Seeking past the end is accepted; it shows in the next read, where Read returns 0 and
    // ReadBuffer raises the error even for a single byte.
    s.Seek(100);
    EXPECT_EQ(s.Read(buf, 4), 0u);
    EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
}

// The loaders that hand a library a file name copy a resource into a new file:
// exactly the resource's bytes, from wherever it lies in its file, whether the
// kernel copies between the two files or the bytes pass through a buffer.
TEST(CopyResourceToNewFile, WritesExactlyTheResourcesBytes)
{
    TTempDir dir;
    // A memory file: where the kernel refuses to copy from it to the test's
    // directory, the copy goes through a buffer.
    const int memory = memfd_create("morvel-copy-test", MFD_CLOEXEC);
    ASSERT_GE(memory, 0);
    // The case below copies 3 MiB from offset 5, which leaves 12 bytes behind it, so a copy that
    // runs on to the end of the file is noticed.
    TBytes pattern(std::size_t{3} * 1024 * 1024 + 17);
    // i * 7 alone would repeat after 256 bytes. The added i / 251 makes bytes 256 apart differ by
    // 1 or 2, so a block taken from a wrong offset does not pass for the right one.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    ASSERT_EQ(write(memory, pattern.data(), pattern.size()), static_cast<ssize_t>(pattern.size()));
    // The deleter closes the descriptor together with the last shared owner, so it stays open as
    // long as a stream shares it.
    auto memoryFile = std::shared_ptr<const int>(new int(memory), [](const int* p) {
        close(*p);
        delete p;
    });

    TResourceReader reader = TResourceReader::Open(MORVEL_RES_FIXTURE);
    ASSERT_EQ(reader.Count(), 3u);
    struct Case {
        const char* Name;
        TResource Resource;
        TBytes Want;
    };
    std::vector<Case> cases;
    cases.push_back({"a resource inside the executable", reader.Item(2), ReadBytes(FixtureAsset("apple.bin"))});
    cases.push_back({"a whole ordinary file", ResourceFromFile("X", FixtureAsset("banana.bin")),
                     ReadBytes(FixtureAsset("banana.bin"))});
    constexpr std::ptrdiff_t Copied = std::ptrdiff_t{3} * 1024 * 1024;
    // The range starts at byte 5 and is 3 MiB long, so both its start and its end lie inside the
    // file and both bounds matter.
    cases.push_back({"a memory file, from an offset", TResource(10, "M", 1033, TResourceStream(memoryFile, 5, Copied)),
                     TBytes(pattern.begin() + 5, pattern.begin() + 5 + Copied)});
    for (Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Moves the stream off its start: the copy must still hold the resource from its first
        // byte, not from the fourth.
        c.Resource.Stream().Seek(3);
        // Keeps what is printed while the file is made and filled out of the test log. Google Test
        // allows one capture at a time, so it must be ended before the next case starts another.
        testing::internal::CaptureStdout();
        TStartupFile file(dir.Path, "copy.bin", "copying to ");
        CopyResourceToNewFile(c.Resource, file);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ReadBytes(file.Path()), c.Want);
        EXPECT_EQ(c.Resource.Stream().Position(), c.Want.size());
    }
}

TEST(CopyResourceToNewFile, AResourceLongerThanItsFileIsAReadError)
{
    TTempDir dir;
    TResource whole = ResourceFromFile("X", FixtureAsset("banana.bin"));
    // Claims 100 bytes from offset 4 of a 16-byte file, where 12 are left. The shared_ptr made
    // here frees the integer without closing the descriptor, which is borrowed from the other
    // resource, so that one has to stay in scope.
    TResource longer(10, "X", 1033,
                     TResourceStream(std::make_shared<const int>(whole.Stream().FileDescriptor()), 4, 100));
    testing::internal::CaptureStdout();
    TStartupFile file(dir.Path, "copy.bin", "copying to ");
    // The capture ends before the call that throws, so it is not left open for the tests that
    // follow.
    testing::internal::GetCapturedStdout();
    EXPECT_THROW(CopyResourceToNewFile(longer, file), EReadError);
}

// Where the fixture keeps what the corruption cases patch.
struct TFixtureLayout {
    std::uint64_t Res;          // file offset of the resource section
    std::uint64_t Addr;         // its address
    std::uint64_t ResHeader;    // file offset of its section header
    std::uint64_t ResName;      // file offset of its name in the name table
    // File offset of the section header of the name table; a case enlarges the size at + 0x20 to
    // push the table out of the file.
    std::uint64_t NameTableHeader;
    // Address of the handle table's section. One case moves the header's pointer 8 bytes into it,
    // so that 16 of the needed 24 bytes remain.
    std::uint64_t HandleAddr;
};

struct TCorruption {
    const char* Label;
    // Works on a fresh copy of the fixture's bytes for each case. It may shorten the file as well
    // as change it, so the layout is worked out beforehand.
    std::function<void(TBytes&, const TFixtureLayout&)> Patch;
    const char* Error; // substring of the EResourceError message; nullptr: reads fine
    std::size_t Count; // resources when it reads fine
};

// Section offsets in the fixture: root 0x18, type 0x30, name nodes 0x48 + 24 i,
// language nodes 0x90 + 24 i, names at 0xD9 / 0xE0 / 0xE9, data at 0xF0 / 0x100 / 0x108.
const TCorruption Corruptions[] = {
    {"root outside the section", [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res, l.Addr + SectionSize); },
     "the root node (24 bytes at address", 0},
    {"root address zero", [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res, 0); },
     "the root node (24 bytes at address 0x0) lies outside the resource section", 0},
    {"count beyond the section", [](TBytes& f, const TFixtureLayout& l) { Put32(f, l.Res + 8, 0xFFFFFFFF); },
     "more than the section can hold", 0},
    {"count too small", [](TBytes& f, const TFixtureLayout& l) { Put32(f, l.Res + 8, 2); },
     "more resources than the header's count 2", 0},
    {"count too large", [](TBytes& f, const TFixtureLayout& l) { Put32(f, l.Res + 8, 4); },
     "the header counts 4 resources but the tree holds 3", 0},
    {"root children run off the section",
     [](TBytes& f, const TFixtureLayout& l) { Put32(f, l.Res + 0x18 + 12, 0xFFFFFFFF); }, "the children of the root node",
     0},
    {"type children run off the section",
     [](TBytes& f, const TFixtureLayout& l) { Put32(f, l.Res + 0x30 + 8, 0x10000000); },
     "the children of resource type 10", 0},
    {"type children address outside",
     [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res + 0x30 + 16, l.Addr + SectionSize - 24); },
     "the children of resource type 10 (72 bytes", 0},
    {"name address outside", [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res + 0x48, l.Addr + SectionSize); },
     "the name of resource 0 of resource type 10", 0},
    {"name without terminator",
     [](TBytes& f, const TFixtureLayout& l) {
         // Points the third name at the last eight bytes of the section and fills them with
         // letters, so the search for a zero meets the section's end. Those bytes belong to
         // apple's data and the padding, so the tree stays intact and the name is the one thing
         // wrong.
         Put64(f, l.Res + 0x48 + 48, l.Addr + 0x110);
         for (std::uint64_t i = 0x110; i < SectionSize; ++i)
             f[l.Res + i] = 'x';
     },
     "has no terminator inside the resource section", 0},
    {"data one byte past the section end",
     [](TBytes& f, const TFixtureLayout& l) { Put32(f, l.Res + 0x90 + 48 + 12, SectionSize - 0x108 + 1); },
     "the data of resource \"apple\" (17 bytes", 0},
    {"data exactly to the section end",
     [](TBytes& f, const TFixtureLayout& l) { Put32(f, l.Res + 0x90 + 48 + 12, SectionSize - 0x108); }, nullptr, 3},
    {"empty data at the section end",
     [](TBytes& f, const TFixtureLayout& l) {
         // Apple's language node is at 0xC0, so its size is at 0xCC and its data address at 0xD0.
         // With a size of 0, an address just past the section's last byte is accepted: the range
         // ends at the section's end without crossing it.
         Put32(f, l.Res + 0x90 + 48 + 12, 0);
         Put64(f, l.Res + 0x90 + 48 + 16, l.Addr + SectionSize);
     },
     nullptr, 3},
    {"data before the section",
     [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res + 0x90 + 16, l.Addr - 8); },
     "the data of resource \"BANANA\"", 0},
    {"loop back to the type node",
     [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res + 0x48 + 16, l.Addr + 0x30); },
     "the node at section offset 0x30 is reached twice", 0},
    {"root is its own child", [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res + 0x18 + 16, l.Addr + 0x18); },
     "the node at section offset 0x18 is reached twice", 0},
    {"two names share a language node",
     [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res + 0x48 + 24 + 16, l.Addr + 0x90); },
     "the node at section offset 0x90 is reached twice", 0},
    {"language node with children (deeper tree)",
     [](TBytes& f, const TFixtureLayout& l) { Put32(f, l.Res + 0x90 + 24 + 8, 1); },
     "has the handle 1, not 0 (a tree deeper than four levels?)", 0},
    {"language node whose data are nodes (deeper tree)",
     [](TBytes& f, const TFixtureLayout& l) {
         // In a deeper tree this node would have one numbered child, and the same two fields would
         // hold the count and the child's address. Read as a language node they mean one byte of
         // data at 0x48, which is where a name node lies, and that overlap gives it away.
         Put32(f, l.Res + 0x90 + 12, 1);
         Put64(f, l.Res + 0x90 + 16, l.Addr + 0x48);
     },
     "the data of resource \"BANANA\" overlaps the resource tree", 0},
    {"duplicate resource", [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res + 0x48 + 24, l.Addr + 0xD9); },
     "duplicate resource \"BANANA\" (type 10, language 1033)", 0},
    {"named resource type",
     [](TBytes& f, const TFixtureLayout& l) {
         // Moves the root's one child from the numbered count to the named count. The total stays
         // 1, so the reader still reaches the type node and the refusal concerns its kind, not the
         // number of children.
         Put32(f, l.Res + 0x18 + 8, 1);
         Put32(f, l.Res + 0x18 + 12, 0);
     },
     "resource types must be numbered", 0},
    {"numbered resource name", [](TBytes& f, const TFixtureLayout& l) { Put32(f, l.Res + 0x30 + 12, 1); },
     "resource names must be named", 0},
    {"named language", [](TBytes& f, const TFixtureLayout& l) { Put32(f, l.Res + 0x48 + 8, 1); },
     "languages must be numbered", 0},
    {"type number beyond 32 bits", [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res + 0x30, 1ull << 32); },
     "the resource type 4294967296 does not fit in 32 bits", 0},
    {"root with a number", [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res + 0x18, 7); },
     "the root node has the number 7, not 0", 0},
    {"handle table inside the resource section",
     [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res + 0x10, l.Addr); }, "the handle table at address", 0},
    {"handle table too small",
     [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.Res + 0x10, l.HandleAddr + 8); },
     "is not 24 bytes of a zero-filled (SHT_NOBITS) section", 0},
    {"no resource section",
     [](TBytes& f, const TFixtureLayout& l) { f[l.ResName + 1] = 'x'; }, nullptr, 0},
    {"resource section is NOBITS", [](TBytes& f, const TFixtureLayout& l) { Put32(f, l.ResHeader + 4, 8); },
     "holds no bytes in the file (SHT_NOBITS)", 0},
    {"resource section past the file end",
     [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.ResHeader + 0x18, f.size() - 0x100); },
     "the resource section (280 bytes at file offset", 0},
    {"resource section shorter than its header",
     [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.ResHeader + 0x20, 23); },
     "too short for its header", 0},
    {"truncated before the section table", [](TBytes& f, const TFixtureLayout&) { f.resize(Get64(f, 0x28) + 100); },
     "the section header table", 0},
    {"truncated to part of an ELF header", [](TBytes& f, const TFixtureLayout&) { f.resize(40); },
     "too short for an ELF header", 0},
    {"not ELF", [](TBytes& f, const TFixtureLayout&) { f[1] = 'X'; }, "not an ELF file", 0},
    {"32-bit ELF", [](TBytes& f, const TFixtureLayout&) { f[4] = 1; }, "not a 64-bit little-endian ELF file", 0},
    {"section header size", [](TBytes& f, const TFixtureLayout&) { f[0x3A] = 40; },
     "the section header size is 40, not 64", 0},
    {"section table offset huge", [](TBytes& f, const TFixtureLayout&) { Put64(f, 0x28, ~0ull - 8); },
     "the section header table", 0},
    {"name table index out of range",
     [](TBytes& f, const TFixtureLayout&) { f[0x3E] = f[0x3C]; f[0x3F] = f[0x3D]; },
     "the section name table index", 0},
    {"name table outside the file",
     [](TBytes& f, const TFixtureLayout& l) { Put64(f, l.NameTableHeader + 0x20, ~0ull); },
     "the section name table lies outside the file", 0},
};

// Google Test finds this by argument type and prints the label for a parameter; otherwise it would
// dump the structure's raw bytes.
void PrintTo(const TCorruption& c, std::ostream* os)
{
    *os << c.Label;
}

// Takes the scratch directory from ResourceFiles and the table row from the parameter interface,
// so a case gets a directory of its own for its patched file.
class ResourceCorruption : public ResourceFiles, public ::testing::WithParamInterface<TCorruption> {};

TEST_P(ResourceCorruption, IsRefusedOrReadAsExpected)
{
    const TCorruption& c = GetParam();
    TBytes file = ReadBytes(MORVEL_RES_FIXTURE);
    const auto all = Sections(file);
    const TSection res = Find(all, ResourceSectionName);
    const std::uint64_t shoff = Get64(file, 0x28);
    const std::uint16_t shstrndx = Get16(file, 0x3E);
    // Taken from the intact file, before the patch may damage the very headers it is read from.
    // The name's position is the name table's file offset plus the section's own offset into that
    // table.
    const TFixtureLayout layout{res.Offset,
                                res.Addr,
                                res.HeaderAt,
                                Get64(file, shoff + std::uint64_t{64} * shstrndx + 0x18) + res.NameAt,
                                shoff + std::uint64_t{64} * shstrndx,
                                Find(all, ".mrvlres.handles").Addr};
    // The table's patches use fixed section offsets. If the fixture's layout changed, they would
    // hit other fields, so the test stops here.
    ASSERT_EQ(res.Size, SectionSize);
    c.Patch(file, layout);
    const std::string path = Write("patched", file);

    // A null error means the file must open. A file with no resource section belongs here too: it
    // gives a reader with 0 resources, not an error.
    if (!c.Error) {
        TResourceReader reader = TResourceReader::Open(path);
        EXPECT_EQ(reader.Count(), c.Count);
        return;
    }
    // Catches EResourceError alone; another exception type leaves the test body and fails the
    // test.
    try {
        TResourceReader::Open(path);
        FAIL() << "read without an error";
    } catch (const EResourceError& e) {
        EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
        // The message must also name the file, so that whoever sees it knows which one was
        // refused.
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ResourceCorruption, ::testing::ValuesIn(Corruptions),
                         [](const ::testing::TestParamInfo<TCorruption>& info) {
                             // Test names may hold letters, digits and underscores, so other
                             // characters become underscores: "32-bit ELF" turns into 32_bit_ELF.
                             // Labels must still differ after this, since the names within a suite
                             // have to be unique.
                             std::string name;
                             // isalnum is undefined for negative values other than EOF, hence the
                             // cast to unsigned char.
                             for (const char* p = info.param.Label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The generator's refusals: each stops the build with a message on stderr.
struct TGeneratorCase {
    const char* Label;
    std::vector<std::string> Args; // after the output path; "@" stands for a fixture asset
    const char* Error;
};

// The two B's of the first case have another name between them, so comparing neighbours in
// argument order would miss the duplicate. The long name has 256 bytes, one more than the limit.
const TGeneratorCase GeneratorCases[] = {
    {"duplicate", {"B", "@", "A", "@", "B", "@"}, "duplicate resource name: B"},
    {"odd arguments", {"A", "@", "B"}, "usage: rsrcgen"},
    {"no resources", {}, "usage: rsrcgen"},
    {"missing asset", {"A", "/nonexistent/asset.bin"}, "cannot stat asset \"/nonexistent/asset.bin\""},
    {"directory asset", {"A", "/"}, "asset is not a regular file: /"},
    {"empty name", {"", "@"}, "empty resource name"},
    {"long name", {std::string(256, 'N'), "@"}, "resource name longer than 255 bytes"},
    {"name with a control byte", {"A\tB", "@"}, "outside printable ASCII"},
};

void PrintTo(const TGeneratorCase& c, std::ostream* os)
{
    *os << c.Label;
}

class GeneratorRefusal : public ResourceFiles, public ::testing::WithParamInterface<TGeneratorCase> {};

// Quotes one shell word.
std::string Shell(const std::string& s)
{
    // Nothing is special to the shell inside single quotes except the quote itself, so that one
    // closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'. An empty
    // string gives '', which keeps the empty name as an argument instead of dropping it.
    std::string out = "'";
    for (const char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST_P(GeneratorRefusal, FailsWithAMessage)
{
    const TGeneratorCase& c = GetParam();
    // Appended piece by piece: GCC 12 takes "literal" + std::string, inlined,
    // for an overlapping copy and warns (-Wrestrict) under fortified flags.
    std::string command = Shell(MORVEL_RSRCGEN);
    // The output goes to the test's fresh directory, so a file found there at the end can only
    // come from this run.
    command.append(" ").append(Shell(Dir + "out.S"));
    // Quoting also carries the tab of the control byte case through to the generator; unquoted,
    // the shell would split the name there.
    for (const std::string& a : c.Args)
        command.append(" ").append(Shell(a == "@" ? FixtureAsset("apple.bin") : a));
    command.append(" 2>").append(Shell(Dir + "stderr"));
    const int status = std::system(command.c_str());
    // system returns a wait status, not the exit code. This separates a normal exit from death by
    // a signal before the code is taken out; a generator the shell cannot find gives 127 and fails
    // the next check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const TBytes err = ReadBytes(Dir + "stderr");
    const std::string text(err.begin(), err.end());
    EXPECT_NE(text.find(c.Error), std::string::npos) << text;
    struct stat st{};
    // stat fails when the file does not exist, which is the wanted result: a partial output could
    // be taken for a good one by a later build step.
    EXPECT_NE(stat((Dir + "out.S").c_str(), &st), 0) << "no output is left behind";
}

INSTANTIATE_TEST_SUITE_P(Table, GeneratorRefusal, ::testing::ValuesIn(GeneratorCases),
                         [](const ::testing::TestParamInfo<TGeneratorCase>& info) {
                             std::string name;
                             for (const char* p = info.param.Label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
