// uShared: implementation of the shared helpers (clock, errors, logging, the
// random generator, the executable's path).
#include "uShared.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

std::uint64_t MonotonicMilliseconds()
{
    // Seconds and nanoseconds are cut to whole milliseconds: 2 s and 345,678,901 ns give 2345.
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0)
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // The fallback's count starts from the Unix epoch, so its values are not comparable with those
    // of the monotonic clock, and they jump when the system time is set.
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<std::uint64_t>(tv.tv_sec) * 1000u + static_cast<std::uint64_t>(tv.tv_usec) / 1000u;
}

std::string ShortString(std::string_view s)
{
    // The cut counts bytes, so a multi-byte UTF-8 character at the limit can be split; shorter
    // input comes back whole.
    return std::string(s.substr(0, ShortStringMax));
}

// splitmix64: small, fast and good enough for picking screen positions.
std::uint64_t TRandom::Next()
{
    // State only steps by a constant, wrapping modulo 2^64; the mixing below works on the copy z
    // and never feeds back into it.
    std::uint64_t z = (State += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::int64_t TRandom::Random(std::int64_t n)
{
    // This returns before Next(), so such a call leaves the sequence where it was.
    if (n <= 0)
        return 0;
    // Multiply-shift maps 64 random bits onto [0, n) without a modulo bias worth noting.
    const unsigned __int128 wide = static_cast<unsigned __int128>(Next()) * static_cast<std::uint64_t>(n);
    // The high 64 bits of the product are the result: with n = 180, a draw of 2^63 gives 90, and
    // the largest draw gives 179.
    return static_cast<std::int64_t>(wide >> 64);
}

std::string AssertionMessage(std::string_view text, std::string_view unit, int line)
{
    std::string msg(text);
    msg += " (";
    msg += unit;
    msg += ", line ";
    msg += std::to_string(line);
    msg += ")";
    return msg;
}

void Assert(bool cond, std::string_view text, std::string_view unit, int line)
{
    if (!cond)
        throw EAssertionFailed(AssertionMessage(text, unit, line));
}

void Halt(int exitCode)
{
    throw THalt{exitCode};
}

ELoadError::ELoadError(const std::string& line, int exitCode)
    : EMorvelError(line), Code(exitCode), KindName("ELoadError")
{
}

ELoadError::ELoadError(const std::string& line) : ELoadError(line, ::ExitCode::Unhandled) {}

// Only the pointer from Kind() is kept, which outlives the cause because every kind returns a
// literal.
ELoadError::ELoadError(const EMorvelError& cause)
    : EMorvelError(cause.what()), Code(::ExitCode::Unhandled), KindName(cause.Kind())
{
}

void HaltWithRefusal(const ELoadError& refusal, const TLogSink& log)
{
    // Thrown before the log call, so a refusal without its own code writes no line here.
    if (refusal.ExitCode() == ExitCode::Unhandled)
        throw refusal;
    log(refusal.what());
    Halt(refusal.ExitCode());
}

void LogLine(std::string_view line)
{
    // The text and its line end under one lock: whole lines from both threads,
    // and nothing allocated (the playback thread logs from its write loop).
    flockfile(stdout);
    // The unlocked calls are valid only while this thread holds the stream's lock.
    fwrite_unlocked(line.data(), 1, line.size(), stdout);
    putc_unlocked('\n', stdout);
    funlockfile(stdout);
}

void LogFlush(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string UnhandledErrorReport(std::string_view kind, std::string_view message)
{
    std::string report = "An unhandled error occurred: ";
    report += kind;
    report += ": ";
    report += message;
    report += '\n';
    return report;
}

std::string CodeUnitsToBytes(std::u16string_view units)
{
    std::string bytes;
    bytes.reserve(units.size());
    for (char16_t u : units)
        bytes += u < 256 ? static_cast<char>(static_cast<unsigned char>(u)) : '?';
    return bytes;
}

std::string ExecutablePath()
{
    // readlink does not terminate the result and truncates silently: grow the
    // buffer until the whole path fits.
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            throw EFOpenError(std::string("cannot read /proc/self/exe: ") + std::strerror(errno));
        // A result that fills the buffer may be cut short, so a path of exactly 256 bytes takes a
        // second round with 512.
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string DirectoryOf(std::string_view path)
{
    // "/opt/demo/run" gives "/opt/demo/", "/run" gives "/", and a bare "run" gives an empty
    // string.
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string();
    return std::string(path.substr(0, slash + 1));
}

std::uint16_t LittleEndian16(const std::uint8_t* p)
{
    // Assembling single bytes works at any alignment and on any host byte order: 0x34, 0x12 gives
    // 0x1234.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t LittleEndian32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(LittleEndian16(p)) | (static_cast<std::uint32_t>(LittleEndian16(p + 2)) << 16);
}

std::uint64_t LittleEndian64(const std::uint8_t* p)
{
    // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<std::uint64_t>(LittleEndian32(p)) | (static_cast<std::uint64_t>(LittleEndian32(p + 4)) << 32);
}
