// uOutputFile: a file that the capture writes under a temporary name beside its
// OUTPUT and renames onto it only when complete and on disk, so that a failure or
// an interruption never leaves a partial OUTPUT, and an older OUTPUT is replaced
// only by a finished one. Depends on uFiles and POSIX.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A failure of the capture, with a one-line message that names the path or the
// part of FFmpeg concerned and the reason.
class ECaptureError : public std::runtime_error { using std::runtime_error::runtime_error; };

class TOutputFile {
public:
    // Creates a new file beside output (same directory, a name of its own that no
    // other capture uses: ".NAME.PID-N.part"); throws ECaptureError naming output
    // and the reason.
    explicit TOutputFile(const std::string& output);
    // Without Commit, closes and removes the temporary file. Never throws.
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Writes all of the bytes at the current position; returns 0, or the errno of
    // the failure, which is also kept for the message (WriteErrno).
    int Write(const std::uint8_t* bytes, std::size_t size);
    // Moves the position as lseek does (whence SEEK_SET, SEEK_CUR, SEEK_END); the
    // new position, or minus the errno.
    std::int64_t Seek(std::int64_t offset, int whence);
    // The file's size, or minus the errno.
    std::int64_t Size() const;
    // fsyncs and closes the file, renames it onto the output (replacing an existing
    // file only now) and fsyncs the directory. Returns the output's size in bytes;
    // throws ECaptureError naming the output and the reason.
    std::int64_t Commit();

    const std::string& Output() const { return OutputPath; }
    const std::string& TemporaryPath() const { return Path; }
    // The errno of the last failed write, or 0.
    int WriteErrno() const { return LastWriteErrno; }
    // The temporary file's descriptor, open for reading and writing until Commit.
    int Descriptor() const { return Fd; }

private:
    std::string OutputPath;
    std::string Path;
    int Fd = -1;
    int LastWriteErrno = 0;
    bool Committed = false;
};

// "cannot write PATH: REASON", the message of every failure to write an output.
std::string CannotWrite(const std::string& path, const std::string& reason);
