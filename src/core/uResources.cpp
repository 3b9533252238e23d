// uResources: reading the resource section of an ELF file, streams over resource
// bytes in the file, and the helpers that loaders use. Depends on uShared, uFiles
// and POSIX file calls.
#include "uResources.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens a file read-only and hands it to a shared owner that closes it.
std::shared_ptr<const int> OpenShared(const std::string& path, const std::string& shownAs)
{
    // Non-blocking: a FIFO or a device at the name must not hold us at open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw EFOpenError("Cannot open file \"" + shownAs + "\". " + std::strerror(errno));
    auto file = std::shared_ptr<const int>(new int(fd), [](const int* p) {
        close(*p);
        delete p;
    });
    // Only a regular file is read: anything else could block every read or never end.
    struct stat st {};
    if (fstat(fd, &st) != 0)
        throw EFOpenError("Cannot open file \"" + shownAs + "\". " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw EFOpenError("Cannot open file \"" + shownAs + "\". It is not a regular file");
    return file;
}

std::shared_ptr<const int> OpenShared(const std::string& path)
{
    return OpenShared(path, path);
}

// True when [offset, offset + length) lies inside [0, limit), without overflow.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t limit)
{
    return offset <= limit && length <= limit - offset;
}

// A number in hexadecimal for the error messages ("0x1d8").
std::string Hex(std::uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// The ELF64 constants the reader needs.
constexpr std::size_t ElfHeaderSize = 64;
constexpr std::size_t SectionHeaderSize = 64;
constexpr std::uint32_t ShtNobits = 8;
constexpr std::uint64_t ShfAlloc = 0x2;
constexpr std::uint16_t ShnXindex = 0xFFFF;

// The resource tree's sizes and fixed numbers.
constexpr std::uint64_t TreeHeaderSize = 24;
constexpr std::uint64_t NodeSize = 24;

// One section header, the fields the reader uses.
struct TElfSection {
    std::uint32_t Name = 0;
    std::uint32_t Type = 0;
    std::uint64_t Flags = 0;
    std::uint64_t Addr = 0;
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
    std::uint32_t Link = 0;
};

// One node of the resource tree.
struct TNode {
    std::uint64_t NameOrId;
    std::uint32_t NamedCountOrHandle;
    std::uint32_t IdCountOrSize;
    std::uint64_t ChildrenOrData;
};

// One resource found by the walk: where its data lies in the file.
struct TLeaf {
    std::uint32_t Type;
    std::string Name;
    std::uint32_t Language;
    std::uint64_t FileOffset;
    std::uint64_t Size;
};

// A byte range of the section, [Begin, End).
struct TSpan {
    std::uint64_t Begin;
    std::uint64_t End;
};

// Reads an ELF file and its resource section without trusting any of it: every
// offset, address, size, count and name is checked against the file and the
// section before it is used, and nothing is allocated by a size read from the file.
class TResourceFileReader {
public:
    TResourceFileReader(int fd, std::string path) : Fd(fd), Path(std::move(path))
    {
        struct stat st{};
        if (fstat(Fd, &st) != 0)
            throw EFOpenError("Cannot open file \"" + Path + "\". " + std::strerror(errno));
        FileSize = static_cast<std::uint64_t>(st.st_size);
    }

    // The resources in the order of the depth-first walk (none without the section).
    std::vector<TLeaf> Leaves()
    {
        if (!ReadElfHeader() || !FindResourceSection())
            return {};
        Walk();
        CheckOverlaps();
        CheckHandleTable();
        return std::move(Found);
    }

private:
    // Ends the reading with a message that says what is wrong.
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EResourceError("Malformed resource file \"" + Path + "\": " + what);
    }

    // Reads exactly count bytes at a file offset that has been checked.
    void ReadFile(std::uint64_t offset, void* buffer, std::size_t count, const std::string& what) const
    {
        if (!Inside(offset, count, FileSize))
            Fail(what + " lies outside the file");
        if (ReadAt(Fd, buffer, count, offset) != count)
            Fail(what + " cannot be read");
    }

    // Reads the ELF header; false when the file has no section table at all.
    bool ReadElfHeader()
    {
        std::uint8_t h[ElfHeaderSize];
        if (FileSize < ElfHeaderSize)
            Fail("the file is too short for an ELF header");
        ReadFile(0, h, sizeof h, "the ELF header");
        if (std::memcmp(h, "\x7f" "ELF", 4) != 0)
            Fail("not an ELF file");
        if (h[4] != 2 || h[5] != 1)
            Fail("not a 64-bit little-endian ELF file");
        TableOffset = LittleEndian64(h + 0x28);
        const std::uint16_t entrySize = LittleEndian16(h + 0x3A);
        SectionCount = LittleEndian16(h + 0x3C);
        NameTableIndex = LittleEndian16(h + 0x3E);
        if (TableOffset == 0)
            return false;
        if (entrySize != SectionHeaderSize)
            Fail("the section header size is " + std::to_string(entrySize) + ", not 64");
        // Large tables keep their real count and name-table index in section 0.
        if (SectionCount == 0 || NameTableIndex == ShnXindex) {
            const TElfSection first = Section(0, 1);
            if (SectionCount == 0)
                SectionCount = first.Size;
            if (NameTableIndex == ShnXindex)
                NameTableIndex = first.Link;
        }
        if (SectionCount > (FileSize - std::min(FileSize, TableOffset)) / SectionHeaderSize)
            Fail("the section header table (" + std::to_string(SectionCount) + " entries at " + Hex(TableOffset) +
                 ") lies outside the file");
        if (NameTableIndex >= SectionCount)
            Fail("the section name table index " + std::to_string(NameTableIndex) + " is out of range");
        NameTable = Section(NameTableIndex, SectionCount);
        if (NameTable.Type == ShtNobits || !Inside(NameTable.Offset, NameTable.Size, FileSize))
            Fail("the section name table lies outside the file");
        return true;
    }

    // Reads section header i of count.
    TElfSection Section(std::uint64_t i, std::uint64_t count) const
    {
        if (i >= count || !Inside(TableOffset, (i + 1) * SectionHeaderSize, FileSize))
            Fail("section header " + std::to_string(i) + " lies outside the file");
        std::uint8_t h[SectionHeaderSize];
        ReadFile(TableOffset + i * SectionHeaderSize, h, sizeof h, "section header " + std::to_string(i));
        TElfSection s;
        s.Name = LittleEndian32(h + 0x00);
        s.Type = LittleEndian32(h + 0x04);
        s.Flags = LittleEndian64(h + 0x08);
        s.Addr = LittleEndian64(h + 0x10);
        s.Offset = LittleEndian64(h + 0x18);
        s.Size = LittleEndian64(h + 0x20);
        s.Link = LittleEndian32(h + 0x28);
        return s;
    }

    // True when the section's name in the name table is exactly ResourceSectionName.
    bool IsResourceSection(const TElfSection& s) const
    {
        const std::size_t wanted = std::strlen(ResourceSectionName) + 1; // with the terminator
        if (s.Name >= NameTable.Size)
            return false;
        const std::uint64_t available = std::min<std::uint64_t>(wanted, NameTable.Size - s.Name);
        char name[64] = {};
        ReadFile(NameTable.Offset + s.Name, name, static_cast<std::size_t>(available), "a section name");
        return available == wanted && std::memcmp(name, ResourceSectionName, wanted) == 0;
    }

    // Finds and checks the resource section; false when there is none.
    bool FindResourceSection()
    {
        for (std::uint64_t i = 0; i < SectionCount; ++i) {
            const TElfSection s = Section(i, SectionCount);
            if (!IsResourceSection(s))
                continue;
            if (s.Type == ShtNobits)
                Fail("the resource section holds no bytes in the file (SHT_NOBITS)");
            if (!Inside(s.Offset, s.Size, FileSize))
                Fail("the resource section (" + std::to_string(s.Size) + " bytes at file offset " + Hex(s.Offset) +
                     ") lies outside the file");
            if (s.Size < TreeHeaderSize)
                Fail("the resource section is too short for its header");
            if (s.Addr + s.Size < s.Addr)
                Fail("the resource section's addresses wrap around");
            Res = s;
            return true;
        }
        return false;
    }

    // Turns an address of length bytes into a section offset, or fails naming what it is.
    std::uint64_t SectionOffset(std::uint64_t address, std::uint64_t length, const std::string& what) const
    {
        if (address < Res.Addr || !Inside(address - Res.Addr, length, Res.Size))
            Fail(what + " (" + std::to_string(length) + " bytes at address " + Hex(address) +
                 ") lies outside the resource section");
        return address - Res.Addr;
    }

    // Reads a node at a section offset; each node may be reached only once, which
    // stops loops and keeps the walk as long as the section allows, no longer.
    TNode Node(std::uint64_t offset)
    {
        if (!Visited.insert(offset).second)
            Fail("the node at section offset " + Hex(offset) + " is reached twice (a loop of nodes)");
        std::uint8_t b[NodeSize];
        ReadFile(Res.Offset + offset, b, sizeof b, "a node");
        return TNode{LittleEndian64(b), LittleEndian32(b + 8), LittleEndian32(b + 12), LittleEndian64(b + 16)};
    }

    // The section offset of a node's consecutive children, checked to fit the section.
    std::uint64_t Children(const TNode& node, const std::string& what)
    {
        const std::uint64_t count = std::uint64_t{node.NamedCountOrHandle} + node.IdCountOrSize;
        if (count == 0)
            return 0;
        const std::uint64_t offset = SectionOffset(node.ChildrenOrData, count * NodeSize, "the children of " + what);
        NodeSpans.push_back({offset, offset + count * NodeSize});
        return offset;
    }

    // Reads the zero-terminated name at an address: the terminator must lie in the
    // section; only the first 255 bytes are kept.
    std::string Name(std::uint64_t address, const std::string& what)
    {
        const std::uint64_t begin = SectionOffset(address, 1, "the name of " + what);
        std::string name;
        char chunk[256];
        for (std::uint64_t at = begin; at < Res.Size;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, Res.Size - at));
            ReadFile(Res.Offset + at, chunk, n, "the name of " + what);
            const void* zero = std::memchr(chunk, 0, n);
            const std::size_t used = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - chunk) : n;
            if (name.size() < ShortStringMax)
                name.append(chunk, std::min(used, ShortStringMax - name.size()));
            at += used;
            if (zero) {
                NameSpans.push_back({begin, at + 1});
                return name;
            }
        }
        Fail("the name of " + what + " at address " + Hex(address) + " has no terminator inside the resource section");
    }

    // A number of a numbered node, which must fit 32 bits.
    std::uint32_t Number(std::uint64_t value, const std::string& what) const
    {
        if (value > 0xFFFFFFFFull)
            Fail(what + " " + std::to_string(value) + " does not fit in 32 bits");
        return static_cast<std::uint32_t>(value);
    }

    // Walks the tree depth-first from the root: types, names, languages (the leaves).
    void Walk()
    {
        std::uint8_t h[TreeHeaderSize];
        ReadFile(Res.Offset, h, sizeof h, "the resource section header");
        const std::uint64_t root = LittleEndian64(h);
        Count = LittleEndian32(h + 8);
        HandleTable = LittleEndian64(h + 16);
        NodeSpans.push_back({0, TreeHeaderSize});
        if (Count > Res.Size / NodeSize)
            Fail("the header counts " + std::to_string(Count) + " resources, more than the section can hold");

        const std::uint64_t rootOffset = SectionOffset(root, NodeSize, "the root node");
        NodeSpans.push_back({rootOffset, rootOffset + NodeSize});
        const TNode rootNode = Node(rootOffset);
        if (rootNode.NameOrId != 0)
            Fail("the root node has the number " + std::to_string(rootNode.NameOrId) + ", not 0");
        if (rootNode.NamedCountOrHandle != 0)
            Fail("the root node has named children (resource types must be numbered)");
        const std::uint64_t types = Children(rootNode, "the root node");
        for (std::uint32_t t = 0; t < rootNode.IdCountOrSize; ++t) {
            const TNode typeNode = Node(types + t * NodeSize);
            const std::uint32_t type = Number(typeNode.NameOrId, "the resource type");
            const std::string typeText = "resource type " + std::to_string(type);
            if (typeNode.IdCountOrSize != 0)
                Fail(typeText + " has numbered children (resource names must be named)");
            const std::uint64_t names = Children(typeNode, typeText);
            for (std::uint32_t n = 0; n < typeNode.NamedCountOrHandle; ++n) {
                const TNode nameNode = Node(names + n * NodeSize);
                const std::string name =
                    Name(nameNode.NameOrId, "resource " + std::to_string(n) + " of " + typeText);
                const std::string nameText = "resource \"" + name + "\"";
                if (nameNode.NamedCountOrHandle != 0)
                    Fail(nameText + " has named children (languages must be numbered)");
                const std::uint64_t languages = Children(nameNode, nameText);
                for (std::uint32_t l = 0; l < nameNode.IdCountOrSize; ++l)
                    Leaf(Node(languages + l * NodeSize), type, name, nameText);
            }
        }
        if (Found.size() != Count)
            Fail("the header counts " + std::to_string(Count) + " resources but the tree holds " +
                 std::to_string(Found.size()));
    }

    // Records one leaf: the language node and where its data lies.
    void Leaf(const TNode& leaf, std::uint32_t type, const std::string& name, const std::string& nameText)
    {
        const std::uint32_t language = Number(leaf.NameOrId, "the language of " + nameText);
        if (leaf.NamedCountOrHandle != 0)
            Fail("the language node of " + nameText + " has the handle " + std::to_string(leaf.NamedCountOrHandle) +
                 ", not 0 (a tree deeper than four levels?)");
        const std::uint64_t data = SectionOffset(leaf.ChildrenOrData, leaf.IdCountOrSize, "the data of " + nameText);
        if (!Keys.emplace(type, name, language).second)
            Fail("duplicate " + nameText + " (type " + std::to_string(type) + ", language " +
                     std::to_string(language) + ")");
        if (Found.size() == Count)
            Fail("the tree holds more resources than the header's count " + std::to_string(Count));
        Found.push_back(TLeaf{type, name, language, Res.Offset + data, leaf.IdCountOrSize});
        DataSpans.push_back({data, data + leaf.IdCountOrSize});
    }

    // True when the span overlaps one of the sorted, disjoint spans.
    static bool Overlaps(const TSpan& s, const std::vector<TSpan>& sorted)
    {
        if (s.Begin == s.End)
            return false;
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), s.Begin,
                                         [](const TSpan& x, std::uint64_t v) { return x.End <= v; });
        return it != sorted.end() && it->Begin < s.End;
    }

    // The nodes, names and data blocks must not share bytes: a data block over the
    // nodes is how a tree deeper than four levels shows from the leaves.
    void CheckOverlaps()
    {
        const auto byBegin = [](const TSpan& a, const TSpan& b) { return a.Begin < b.Begin; };
        std::sort(NodeSpans.begin(), NodeSpans.end(), byBegin);
        for (std::size_t i = 1; i < NodeSpans.size(); ++i)
            if (NodeSpans[i].Begin < NodeSpans[i - 1].End)
                Fail("nodes overlap at section offset " + Hex(NodeSpans[i].Begin));
        for (const TSpan& s : NameSpans)
            if (Overlaps(s, NodeSpans))
                Fail("a name overlaps the nodes at section offset " + Hex(s.Begin));
        std::sort(NameSpans.begin(), NameSpans.end(), byBegin);
        // Shared names are allowed; merge them so the search below stays valid.
        std::vector<TSpan> names;
        for (const TSpan& s : NameSpans)
            if (!names.empty() && s.Begin < names.back().End)
                names.back().End = std::max(names.back().End, s.End);
            else
                names.push_back(s);
        for (std::size_t i = 0; i < DataSpans.size(); ++i)
            if (Overlaps(DataSpans[i], NodeSpans) || Overlaps(DataSpans[i], names))
                Fail("the data of resource \"" + Found[i].Name +
                     "\" overlaps the resource tree (a tree deeper than four levels?)");
    }

    // The handle table must be a zero-filled section of the loaded image, 8 bytes
    // per resource.
    void CheckHandleTable() const
    {
        if (Count == 0)
            return;
        for (std::uint64_t i = 0; i < SectionCount; ++i) {
            const TElfSection s = Section(i, SectionCount);
            if (s.Type == ShtNobits && (s.Flags & ShfAlloc) && HandleTable >= s.Addr &&
                Inside(HandleTable - s.Addr, Count * 8, s.Size))
                return;
        }
        Fail("the handle table at address " + Hex(HandleTable) + " is not " + std::to_string(Count * 8) +
             " bytes of a zero-filled (SHT_NOBITS) section");
    }

    int Fd;
    std::string Path;
    std::uint64_t FileSize = 0;
    std::uint64_t TableOffset = 0;
    std::uint64_t SectionCount = 0;
    std::uint64_t NameTableIndex = 0;
    TElfSection NameTable;
    TElfSection Res;
    std::uint64_t Count = 0;
    std::uint64_t HandleTable = 0;
    std::set<std::uint64_t> Visited;
    std::set<std::tuple<std::uint32_t, std::string, std::uint32_t>> Keys;
    std::vector<TSpan> NodeSpans;
    std::vector<TSpan> NameSpans;
    std::vector<TSpan> DataSpans;
    std::vector<TLeaf> Found;
};

} // namespace

TResourceStream::TResourceStream(std::shared_ptr<const int> file, std::uint64_t fileOffset, std::uint64_t size)
    : File(std::move(file)), Offset(fileOffset), Length(size)
{
}

std::size_t TResourceStream::Read(void* buffer, std::size_t count)
{
    if (Pos >= Length)
        return 0;
    const std::uint64_t left = Length - Pos;
    if (count > left)
        count = static_cast<std::size_t>(left);
    // A file shorter than the resource claims gives fewer bytes: report what arrived.
    const std::size_t done = ReadAt(*File, buffer, count, Offset + Pos);
    Pos += done;
    return done;
}

void TResourceStream::Seek(std::uint64_t position)
{
    Pos = position;
}

void TResourceStream::ReadBuffer(void* buffer, std::size_t count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

TResource::TResource(std::uint32_t type, std::string name, std::uint32_t language, TResourceStream stream)
    : ResType(type), ResName(std::move(name)), ResLanguage(language), Data(std::move(stream))
{
}

TResource ResourceFromFile(std::string name, const std::string& path)
{
    auto file = OpenShared(path);
    struct stat st{};
    if (fstat(*file, &st) != 0)
        throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    return TResource(10, std::move(name), 1033, TResourceStream(file, 0, static_cast<std::uint64_t>(st.st_size)));
}

void CopyResourceToNewFile(TResource& resource, TStartupFile& file)
{
    TResourceStream& stream = resource.Stream();
    const std::uint64_t size = stream.Size();
    // The kernel copies file to file where it can; what it cannot copy passes
    // through a buffer.
    const std::uint64_t left = file.CopyFrom(stream.FileDescriptor(), stream.FileOffset(), size);
    stream.Seek(size - left);
    std::vector<std::uint8_t> chunk(left > 0 ? std::size_t{1} << 20 : 0);
    for (std::uint64_t rest = left; rest > 0;) {
        const std::size_t want = rest < chunk.size() ? static_cast<std::size_t>(rest) : chunk.size();
        stream.ReadBuffer(chunk.data(), want);
        file.Write(chunk.data(), want);
        rest -= want;
    }
}

TResourceReader TResourceReader::Open(const std::string& path)
{
    return Read(OpenShared(path), path);
}

TResourceReader TResourceReader::Read(const std::shared_ptr<const int>& file, const std::string& path)
{
    TResourceReader reader;
    for (TLeaf& leaf : TResourceFileReader(*file, path).Leaves())
        reader.Items.emplace_back(leaf.Type, std::move(leaf.Name), leaf.Language,
                                  TResourceStream(file, leaf.FileOffset, leaf.Size));
    return reader;
}

TResourceReader TResourceReader::OpenSelf()
{
    // The link itself, not the path it names: a file put at that path during
    // start-up (an update) is not the one running. The whole path, in the
    // messages: a cut one could name another file.
    const std::string path = ExecutablePath();
    return Read(OpenShared("/proc/self/exe", path), path);
}
