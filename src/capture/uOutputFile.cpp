// uOutputFile: the temporary file beside OUTPUT, written through a descriptor of
// our own (so a failed write keeps its errno and the file can be fsync'd), and
// renamed into place only once complete.
#include "uOutputFile.h"

#include "uFiles.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Attempts at a unique name before giving up.
constexpr int MaxNameAttempts = 1000;
// The longest part of OUTPUT's name kept in the temporary name, so that it fits
// a file system's limit of 255 bytes with its dots, the pid and the counter.
constexpr std::size_t MaxNameKept = 200;

// The errno with which renaming a file of ours in dir onto output would fail
// for a reason known before anything is written, or 0: a name too long for the
// directory's file system, or an existing output in a sticky directory (/tmp)
// that neither we nor the directory's owner own.
int RenameRefusal(const std::string& output, const std::string& dir)
{
    const long nameMax = pathconf(dir.c_str(), _PC_NAME_MAX);
    const std::string name = std::filesystem::path(output).filename().string();
    if ((nameMax > 0 && name.size() > static_cast<std::size_t>(nameMax)) || output.size() >= PATH_MAX)
        return ENAMETOOLONG;
    struct stat dirStat {}, outStat {};
    const uid_t us = geteuid();
    if (us != 0 && ::stat(dir.c_str(), &dirStat) == 0 && (dirStat.st_mode & S_ISVTX) &&
        ::lstat(output.c_str(), &outStat) == 0 && outStat.st_uid != us && dirStat.st_uid != us)
        return EPERM;
    return 0;
}

} // namespace

std::string CannotWrite(const std::string& path, const std::string& reason)
{
    return "cannot write " + path + ": " + reason;
}

TOutputFile::TOutputFile(const std::string& output) : OutputPath(output)
{
    const std::filesystem::path out(output);
    struct stat st {};
    if (::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw ECaptureError(CannotWrite(output, std::strerror(EISDIR)));
    const std::string dir = out.has_parent_path() ? out.parent_path().string() + "/" : std::string();
    // What the rename at the end would refuse is told now, not after every frame.
    if (const int refusal = RenameRefusal(output, dir.empty() ? "." : dir); refusal != 0)
        throw ECaptureError(CannotWrite(output, std::strerror(refusal)));
    const std::string base = out.filename().string().substr(0, MaxNameKept);
    for (int attempt = 0;; ++attempt) {
        Path = dir;
        Path.append(".").append(base).append(".");
        Path.append(std::to_string(::getpid())).append("-").append(std::to_string(attempt)).append(".part");
        Fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd >= 0)
            return;
        if (errno != EEXIST || attempt >= MaxNameAttempts) {
            const int error = errno;
            Path.clear();
            throw ECaptureError(CannotWrite(output, std::strerror(error)));
        }
    }
}

TOutputFile::~TOutputFile()
{
    if (Fd >= 0)
        ::close(Fd);
    if (!Committed && !Path.empty())
        ::unlink(Path.c_str());
}

int TOutputFile::Write(const std::uint8_t* bytes, std::size_t size)
{
    const int error = WriteAll(Fd, bytes, size);
    if (error != 0)
        LastWriteErrno = error;
    return error;
}

std::int64_t TOutputFile::Seek(std::int64_t offset, int whence)
{
    const off_t at = ::lseek(Fd, offset, whence);
    return at < 0 ? -errno : at;
}

std::int64_t TOutputFile::Size() const
{
    struct stat st {};
    if (::fstat(Fd, &st) != 0)
        return -errno;
    return st.st_size;
}

std::int64_t TOutputFile::Commit()
{
    struct stat st {};
    if (::fsync(Fd) != 0 || ::fstat(Fd, &st) != 0)
        throw ECaptureError(CannotWrite(OutputPath, std::strerror(errno)));
    const int fd = Fd;
    Fd = -1;
    if (::close(fd) != 0)
        throw ECaptureError(CannotWrite(OutputPath, std::strerror(errno)));
    if (::rename(Path.c_str(), OutputPath.c_str()) != 0)
        throw ECaptureError(CannotWrite(OutputPath, std::strerror(errno)));
    Committed = true;
    // The new name lasts only once the directory is on disk too.
    const std::filesystem::path dir = std::filesystem::path(OutputPath).parent_path();
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return st.st_size;
}
