// uFiles: implementation of reading at an offset, private files and directories,
// and the start-up file.
#include "uFiles.h"

#include "uInterruptCleanup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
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

// The owner may read and write the new file whatever the umask: a umask of 0377
// or 0777 would leave a file we cannot open again by its name.
void OwnerReadsAndWrites(int fd)
{
    fchmod(fd, S_IRUSR | S_IWUSR);
}

// CreatePrivateFile without the error: the descriptor, or minus the errno.
int TryCreatePrivateFile(const std::string& path)
{
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return -errno;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return -errno;
    OwnerReadsAndWrites(fd);
    return fd;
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

std::string StartupFileDirectory(const std::string& executablePath)
{
    const std::string directory = DirectoryOf(executablePath);
    struct stat st{};
    const bool buildTree = !directory.empty() && stat((directory + BuildTreeMarker).c_str(), &st) == 0 &&
                           S_ISREG(st.st_mode);
    return buildTree ? directory : std::string();
}

std::string StartupFileDirectory()
{
    return StartupFileDirectory(ExecutablePath());
}

namespace {

// How many times a claim starts over when other runs change the name under it
// (each round one of them gets further), before the name counts as in use.
constexpr int ClaimRounds = 8;

// Whether the descriptor's file is the one the name leads to now.
bool NameLeadsTo(const std::string& path, int fd)
{
    struct stat named{}, opened{};
    return lstat(path.c_str(), &named) == 0 && fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

// Opens the regular file at path to ask for its lock, without following a link
// and without side effects of opening anything else. Removes what is neither a
// regular file nor a directory. The descriptor; or -1 with found set: Retry
// (the name changed or was cleared), InUse (we may not open the file), Failed
// (err says why).
enum class TFound : std::uint8_t { File, Retry, InUse, Failed };
int OpenExisting(const std::string& path, TFound& found, int& err)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) {
        found = errno == ENOENT ? TFound::Retry : TFound::Failed;
        err = errno;
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        found = TFound::Failed;
        err = EISDIR;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        // A link (never followed) or a special file: no run made it, so it goes.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            found = TFound::Failed;
            err = errno;
            return -1;
        }
        found = TFound::Retry;
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Another user's file may be in use: it is not ours to judge.
        found = errno == EACCES || errno == EPERM ? TFound::InUse : TFound::Retry;
        err = errno;
        return -1;
    }
    found = TFound::File;
    return fd;
}

} // namespace

TClaimResult ClaimSharedFile(const std::string& path, const std::function<void()>& opened)
{
    for (int round = 0; round < ClaimRounds; ++round) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        const bool created = fd >= 0;
        if (created)
            OwnerReadsAndWrites(fd);
        if (!created) {
            if (errno != EEXIST)
                return {TClaim::Failed, -1, errno};
            TFound found = TFound::Failed;
            int err = 0;
            fd = OpenExisting(path, found, err);
            if (found == TFound::Retry)
                continue;
            if (found == TFound::InUse)
                return {TClaim::InUse, -1, 0};
            if (found == TFound::Failed)
                return {TClaim::Failed, -1, err};
        }
        if (opened)
            opened();
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            close(fd);
            // A file system without locks cannot tell us apart from another run:
            // what we just made there goes again, and the name counts as in use.
            if (created && err != EWOULDBLOCK)
                unlink(path.c_str());
            return {TClaim::InUse, -1, 0};
        }
        // Between opening and locking, another run may have removed the file (it
        // took our new file for a leftover, or removed the leftover we opened).
        if (!NameLeadsTo(path, fd)) {
            close(fd);
            continue;
        }
        if (created)
            return {TClaim::Ours, fd, 0};
        // A leftover of a run that ended without removing it: removed while we
        // hold its lock, so that no other run can take it for its own meanwhile.
        const int unlinked = unlink(path.c_str()) == 0 ? 0 : errno;
        close(fd);
        if (unlinked != 0 && unlinked != ENOENT)
            return {TClaim::Failed, -1, unlinked};
    }
    return {TClaim::InUse, -1, 0};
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

// Claims the shared name at path (ClaimSharedFile) and records the file for an
// interrupted start-up, as one step.
TClaimResult ClaimRecordedFile(const std::string& path, int& slot)
{
    TCleanupRegistry::TChange change(StartupCleanup());
    const TClaimResult claim = ClaimSharedFile(path);
    if (claim.Outcome == TClaim::Ours)
        slot = change.Add(path, TCleanupKind::File);
    return claim;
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
        if (mkdtemp(pattern.data()) != nullptr) {
            // The owner's whatever the umask, so the files can be made in it.
            chmod(pattern.c_str(), S_IRWXU);
            return pattern + "/";
        }
        failures += (failures.empty() ? "" : ", ") + std::string("\"") + base + "\" (" + std::strerror(errno) + ")";
    }
    return std::string();
}

namespace {

// Whether the file system of the new, empty file at fd has room for size bytes:
// they are reserved without changing the file's size. A file system that cannot
// reserve cannot tell, and counts as having room.
bool HasRoomFor(int fd, std::uint64_t size)
{
    if (size == 0 || size > static_cast<std::uint64_t>(INT64_MAX))
        return true;
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
        return true;
    return errno != ENOSPC && errno != EDQUOT;
}

} // namespace

TStartupFile::TStartupFile(const std::string& directory, std::string_view name, std::string_view announce,
                           const std::vector<std::string>& bases, const TLogSink& log, std::uint64_t size)
{
    // Why the given directory could not hold the file ("" when none was given).
    std::string refused;
    if (!directory.empty()) {
        FilePath = directory + std::string(name);
        const TClaimResult claim = ClaimRecordedFile(FilePath, FileSlot);
        if (claim.Outcome == TClaim::Ours) {
            Fd = claim.Fd;
            LockFd = fcntl(Fd, F_DUPFD_CLOEXEC, 0);
            log(std::string(announce) + FilePath);
            return;
        }
        if (claim.Outcome == TClaim::Failed && !IsUnwritableDirectoryError(claim.Error)) {
            log(std::string(announce) + FilePath);
            const EFCreateError error = CreateError(FilePath, claim.Error);
            // Nothing of ours was created at the name.
            FilePath.clear();
            throw error;
        }
        refused = claim.Outcome == TClaim::InUse
                      ? "Cannot create file \"" + FilePath + "\". Another run of the program is using it"
                      : CreateError(FilePath, claim.Error).what();
    }
    const std::string first = directory.empty() ? std::string(name) : FilePath;
    std::string failures;
    // The first base that makes the directory and has room for the file.
    for (std::size_t i = 0; i < bases.size() && Private.empty(); ++i) {
        Private = MakeRecordedPrivateDirectory({bases[i]}, failures, PrivateSlot);
        if (Private.empty())
            continue;
        FilePath = Private + std::string(name);
        Fd = CreateRecordedFile(FilePath, FileSlot);
        if (Fd >= 0 && !HasRoomFor(Fd, size)) {
            failures += (failures.empty() ? "" : ", ") + std::string("\"") + bases[i] + "\" (" +
                        std::strerror(ENOSPC) + ")";
            close(Fd);
            Fd = -1;
            Remove();
        }
    }
    if (Private.empty()) {
        log(std::string(announce) + first);
        FilePath.clear();
        if (refused.empty())
            throw EFCreateError("Cannot create file \"" + first + "\". No private directory could be made for it: " +
                                failures);
        throw EFCreateError(refused + ". No private directory could be made instead: " + failures);
    }
    log(std::string(announce) + FilePath);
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
    // Nobody uses it any more: the next run finds a leftover and replaces it.
    TCleanupRegistry::TChange change(StartupCleanup());
    change.Drop(FileSlot);
    if (LockFd >= 0)
        close(LockFd);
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
    // The name is gone: its lock has nothing left to guard.
    if (LockFd >= 0)
        close(LockFd);
    LockFd = -1;
    change.Drop(FileSlot);
    FileSlot = TCleanupRegistry::NoSlot;
    if (!Private.empty())
        rmdir(Private.c_str());
    Private.clear();
    change.Drop(PrivateSlot);
    PrivateSlot = TCleanupRegistry::NoSlot;
}
