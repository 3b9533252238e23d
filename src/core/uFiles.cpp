// uFiles: implementation of reading at an offset, private files and directories,
// and the start-up file.
#include "uFiles.h"

#include "uInterruptCleanup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Calls readSome(to, want, done) until count bytes have arrived, the file has
// ended or an error other than EINTR has come; returns how many arrived.
template <typename TReadSome>
std::size_t ReadAll(void* buffer, std::size_t count, TReadSome readSome)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = readSome(out + done, count - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace

std::size_t ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset)
{
    return ReadAll(buffer, count, [fd, offset](std::uint8_t* to, std::size_t want, std::size_t done) {
        return pread(fd, to, want, static_cast<off_t>(offset + done));
    });
}

std::size_t ReadUpTo(int fd, void* buffer, std::size_t count)
{
    return ReadAll(buffer, count,
                   [fd](std::uint8_t* to, std::size_t want, std::size_t) { return read(fd, to, want); });
}

namespace {

// CreatePrivateFile without the error: the descriptor, or minus the errno.
int TryCreatePrivateFile(const std::string& path)
{
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return -errno;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    return fd >= 0 ? fd : -errno;
}

EFCreateError CreateError(const std::string& path, int err)
{
    return EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(err));
}

} // namespace

int CreatePrivateFile(const std::string& path)
{
    const int fd = TryCreatePrivateFile(path);
    if (fd < 0)
        throw CreateError(path, -fd);
    return fd;
}

int WriteAll(int fd, const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t n = write(fd, p, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

void WriteAllOrFail(int fd, const void* bytes, std::size_t count, const std::string& path)
{
    if (const int error = WriteAll(fd, bytes, count); error != 0)
        throw EFCreateError("Cannot write file \"" + path + "\". " + std::strerror(error));
}

bool IsUnwritableDirectoryError(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

std::vector<std::string> PrivateDirectoryBases(const char* xdgRuntimeDir, const char* tmpDir)
{
    std::vector<std::string> bases;
    for (const char* base : {xdgRuntimeDir, tmpDir})
        if (base != nullptr && base[0] == '/')
            bases.emplace_back(base);
    bases.emplace_back("/tmp");
    return bases;
}

std::vector<std::string> PrivateDirectoryBases()
{
    return PrivateDirectoryBases(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"));
}

namespace {

// The prefix of a private directory's name; mkdtemp makes the rest unique.
constexpr const char* PrivateDirectoryPattern = "nalvo-rumo-mrvel-XXXXXX";

// Creates the file at path and records it for an interrupted start-up, as one
// step. The descriptor, or minus the errno.
int CreateRecordedFile(const std::string& path, int& slot)
{
    TCleanupRegistry::TChange change(StartupCleanup());
    const int fd = TryCreatePrivateFile(path);
    if (fd >= 0)
        slot = change.Add(path, TCleanupKind::File);
    return fd;
}

} // namespace

std::string MakeRecordedPrivateDirectory(const std::vector<std::string>& bases, std::string& failures, int& slot)
{
    TCleanupRegistry::TChange change(StartupCleanup());
    std::string made = MakePrivateDirectory(bases, failures);
    if (!made.empty())
        slot = change.Add(made, TCleanupKind::Directory);
    return made;
}

void RemoveRecordedDirectory(const std::string& path, int slot)
{
    TCleanupRegistry::TChange change(StartupCleanup());
    rmdir(path.c_str());
    change.Drop(slot);
}

std::string MakePrivateDirectory(const std::vector<std::string>& bases, std::string& failures)
{
    for (const std::string& base : bases) {
        std::string pattern = base;
        while (pattern.size() > 1 && pattern.back() == '/')
            pattern.pop_back();
        if (pattern.back() != '/')
            pattern += '/';
        pattern += PrivateDirectoryPattern;
        if (mkdtemp(pattern.data()) != nullptr)
            return pattern + "/";
        failures += (failures.empty() ? "" : ", ") + std::string("\"") + base + "\" (" + std::strerror(errno) + ")";
    }
    return std::string();
}

TStartupFile::TStartupFile(const std::string& directory, std::string_view name, std::string_view announce,
                           const std::vector<std::string>& bases)
{
    FilePath = directory + std::string(name);
    Fd = CreateRecordedFile(FilePath, FileSlot);
    if (Fd < 0 && IsUnwritableDirectoryError(-Fd)) {
        const std::string first = FilePath;
        const int err = -Fd;
        std::string failures;
        Private = MakeRecordedPrivateDirectory(bases, failures, PrivateSlot);
        if (Private.empty()) {
            LogLine(std::string(announce) + first);
            FilePath.clear();
            throw EFCreateError(CreateError(first, err).what() +
                                std::string(". No private directory could be made instead: ") + failures);
        }
        FilePath = Private + std::string(name);
        Fd = CreateRecordedFile(FilePath, FileSlot);
    }
    LogLine(std::string(announce) + FilePath);
    if (Fd < 0) {
        const EFCreateError error = CreateError(FilePath, -Fd);
        // Nothing was created at the name: only a private directory is ours to remove.
        FilePath.clear();
        Remove();
        throw error;
    }
}

TStartupFile::~TStartupFile()
{
    if (Fd >= 0)
        close(Fd);
    if (!Private.empty() || !Keep) {
        Remove();
        return;
    }
    // Kept on failure: the file stays, and an interrupt from now on leaves it too.
    TCleanupRegistry::TChange change(StartupCleanup());
    change.Drop(FileSlot);
}

void TStartupFile::Write(const void* bytes, std::size_t count)
{
    WriteAllOrFail(Fd, bytes, count, FilePath);
}

std::uint64_t TStartupFile::CopyFrom(int source, std::uint64_t offset, std::uint64_t count)
{
    auto from = static_cast<off_t>(offset);
    while (count > 0) {
        const ssize_t n = copy_file_range(source, &from, Fd, nullptr, count, 0);
        if (n > 0) {
            count -= static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0)
            throw EReadError("Stream read error");
        if (errno == EINTR)
            continue;
        // Files the kernel cannot copy between: on other file systems, or of kinds
        // without the call.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            return count;
        throw EFCreateError("Cannot write file \"" + FilePath + "\". " + std::strerror(errno));
    }
    return 0;
}

void TStartupFile::Close()
{
    const int fd = Fd;
    Fd = -1;
    if (fd >= 0 && close(fd) != 0)
        throw EFCreateError("Cannot write file \"" + FilePath + "\". " + std::strerror(errno));
}

void TStartupFile::Remove()
{
    // Removed and forgotten as one step: an interrupt never meets a recorded name
    // that something else may have taken since.
    TCleanupRegistry::TChange change(StartupCleanup());
    if (!FilePath.empty())
        unlink(FilePath.c_str());
    FilePath.clear();
    change.Drop(FileSlot);
    FileSlot = TCleanupRegistry::NoSlot;
    if (!Private.empty())
        rmdir(Private.c_str());
    Private.clear();
    change.Drop(PrivateSlot);
    PrivateSlot = TCleanupRegistry::NoSlot;
}
