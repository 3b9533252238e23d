// uResources: streams over resource bytes in a file, and the helpers that loaders
// use. The reading of the resource section itself is in TResourceReader::Open.
#include "uResources.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens a file read-only and hands it to a shared owner that closes it.
std::shared_ptr<const int> OpenShared(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    return std::shared_ptr<const int>(new int(fd), [](const int* p) {
        close(*p);
        delete p;
    });
}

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
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(*File, out + done, count - done, static_cast<off_t>(Offset + Pos + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the file is shorter than the resource claims: report what arrived
        done += static_cast<std::size_t>(n);
    }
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

void CopyResourceToNewFile(TResource& resource, const std::string& path)
{
    const int fd = CreatePrivateFile(path);
    try {
        TResourceStream& stream = resource.Stream();
        stream.Seek(0);
        std::uint64_t left = stream.Size();
        std::vector<std::uint8_t> chunk(1 << 20);
        while (left > 0) {
            const std::size_t want = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
            stream.ReadBuffer(chunk.data(), want);
            WriteAllOrFail(fd, chunk.data(), want, path);
            left -= want;
        }
    } catch (...) {
        close(fd);
        throw;
    }
    if (close(fd) != 0)
        throw EFCreateError("Cannot write file \"" + path + "\". " + std::strerror(errno));
}
