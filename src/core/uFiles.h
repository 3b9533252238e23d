// uFiles: reading files at an offset, and the private files and directories
// start-up writes and removes however it ends. Depends on uShared (errors,
// logging), uInterruptCleanup, and POSIX file calls.
#pragma once

#include "uShared.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Reads up to count bytes at a file offset, retrying short reads and EINTR;
// returns how many arrived (fewer only at the end of the file or on an error).
std::size_t ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset);

// Reads up to count bytes from the descriptor's current position on, the same
// way: as many as the file still holds; a read error counts as its end (the
// caller's length check reports it).
std::size_t ReadUpTo(int fd, void* buffer, std::size_t count);

// Creates a new file, open for reading and writing, that only the owner may
// read and write. Whatever stands at the name (a file, or a symbolic link: the
// link itself, never its target) is removed first, and the file is then created
// exclusively without following links, so a planted link is never written
// through. Returns the open descriptor; raises EFCreateError naming the path and
// the system's reason.
int CreatePrivateFile(const std::string& path);

// Writes all bytes to the descriptor, going on after interruptions; 0, or the
// errno of the write that failed.
int WriteAll(int fd, const void* bytes, std::size_t count);

// Writes all bytes to the descriptor or raises EFCreateError naming the path.
void WriteAllOrFail(int fd, const void* bytes, std::size_t count, const std::string& path);

// True for the errors that say a directory does not let us create files in it:
// permission denied (EACCES, EPERM) or a read-only file system (EROFS).
bool IsUnwritableDirectoryError(int err);

// The places a private directory for start-up files may go, in order:
// $XDG_RUNTIME_DIR, $TMPDIR, then /tmp. Unset, empty or relative values are
// skipped (the paths are printed and must not depend on the working directory).
std::vector<std::string> PrivateDirectoryBases(const char* xdgRuntimeDir, const char* tmpDir);
// The same from the environment.
std::vector<std::string> PrivateDirectoryBases();

// Makes a private directory (mode 0700, unique name) under the first base that
// allows it. Returns its path ending in "/", or "" with why each base failed.
std::string MakePrivateDirectory(const std::vector<std::string>& bases, std::string& failures);
// MakePrivateDirectory, with the directory recorded in StartupCleanup as it is
// made (its slot in slot), so an interrupted start-up removes it too.
std::string MakeRecordedPrivateDirectory(const std::vector<std::string>& bases, std::string& failures, int& slot);
// Removes an empty directory so recorded and forgets its slot, as one step.
void RemoveRecordedDirectory(const std::string& path, int slot);

// The file whose presence marks a build directory (CMake's cache).
inline constexpr const char* BuildTreeMarker = "CMakeCache.txt";

// Where the start-up files of an executable at executablePath go: beside it (its
// directory, ending in "/") when it runs from its build tree, that is when its
// directory holds BuildTreeMarker as a regular file; otherwise "", a private
// directory: an installed program writes nothing under its prefix, whoever runs
// it. The installed copy is the same file as the built one, so only the place it
// runs from tells them apart.
std::string StartupFileDirectory(const std::string& executablePath);
// The same for the running executable.
std::string StartupFileDirectory();

// What claiming a shared name for a start-up file found (see ClaimSharedFile).
enum class TClaim : std::uint8_t { Ours, InUse, Failed };
struct TClaimResult {
    TClaim Outcome = TClaim::Failed;
    int Fd = -1;    // Ours: the new file, open for reading and writing and locked
    int Error = 0;  // Failed: the errno
};

// Creates a new file that only the owner may read and write at a name that other
// runs of the program may want at the same moment, and takes an exclusive
// advisory lock (flock) on it, which the holder keeps for as long as it uses the
// file. What stands at the name decides:
//  - nothing: the file is created (exclusively, without following links);
//  - a file whose lock a live run holds (or that we may not even open to ask):
//    InUse, and the file is left alone;
//  - a file nobody holds the lock of (left by a killed run): it is removed while
//    we hold its lock, and the name claimed anew;
//  - a symbolic link or another non-directory: removed (never followed), and the
//    name claimed anew; a directory is an error (EISDIR).
// A file counts as ours only once we hold its lock and the name still leads to
// it; nobody removes a file without holding its lock. So two runs that race for
// the name, or for the same leftover, never share a file, and a file that a run
// has claimed is never removed or truncated by another. After a few rounds lost
// to other runs the name counts as InUse. Another run may act between any two of
// its steps; opened, when given, is called where that matters most: each time a
// file at the name has been opened (or created) and before its lock is asked
// for, so that tests can play that other run there.
TClaimResult ClaimSharedFile(const std::string& path, const std::function<void()>& opened = {});

// A short-lived file that start-up hands to a library that reads only files.
// It is claimed (with ClaimSharedFile) in the given directory, the executable's
// when it runs from its build tree. When that directory is not writable, or
// another run is using the name there, or no directory is given (an installed
// program), it goes into a private directory instead: made with a unique name and
// mode 0700 under the first of the bases that allows it, and removed together
// with the file, however start-up ends. The file and the private directory are
// recorded in StartupCleanup from the moment they exist until they are removed,
// so an interrupted start-up removes them too.
class TStartupFile {
public:
    // Creates name in directory (a path ending in "/", or "" for a private
    // directory straight away), then hands log the line of announce followed by
    // the path used. A failure logs announce with the path it tried last (the
    // first one when no private directory could be made, the bare name when none
    // was tried) and raises EFCreateError. size, when given, is what the file
    // will hold: a private directory goes under the next base when the first's
    // file system has no room for it (a full $XDG_RUNTIME_DIR, a small tmpfs).
    TStartupFile(const std::string& directory, std::string_view name, std::string_view announce,
                 const std::vector<std::string>& bases = PrivateDirectoryBases(), const TLogSink& log = LogLine,
                 std::uint64_t size = 0);
    ~TStartupFile();
    TStartupFile(const TStartupFile&) = delete;
    TStartupFile& operator=(const TStartupFile&) = delete;

    const std::string& Path() const { return FilePath; }
    // The descriptor the file was created with, open for reading and writing
    // until Close or the end of the object; it outlives the name (Remove).
    int Descriptor() const { return Fd; }
    // The private directory holding the file ("" when it lies in the given one).
    const std::string& PrivateDirectory() const { return Private; }
    // Writes all bytes or raises EFCreateError naming the path.
    void Write(const void* bytes, std::size_t count);
    // Appends count bytes found at offset in the source file, copied by the
    // kernel: they never pass through this process's memory. Returns how many
    // bytes are left uncopied because the kernel cannot copy between these two
    // files (the caller writes those itself). Raises EReadError when the source
    // ends early and EFCreateError when the copy fails.
    std::uint64_t CopyFrom(int source, std::uint64_t offset, std::uint64_t count);
    // Closes the file after writing; a failing close raises EFCreateError.
    void Close();
    // A failure after this leaves a file in the given directory in place (a
    // private directory is always cleared).
    void KeepOnFailure() { Keep = true; }
    // Deletes the file and the private directory now; failures are ignored.
    void Remove();

private:
    int Fd = -1;
    // A second descriptor of the file claimed beside the executable: it keeps the
    // lock after Close, until the name is removed (-1 in a private directory).
    int LockFd = -1;
    std::string FilePath;
    std::string Private;
    bool Keep = false;
    // Where the file and the private directory are recorded in StartupCleanup.
    int FileSlot = -1;
    int PrivateSlot = -1;
};
