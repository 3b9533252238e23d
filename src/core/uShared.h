// uShared: the types and helpers every unit of the demo shares: reference-counted
// arrays, the renderer interface, the error kinds, logging and
// the one way the program ends. Depends on uMemory, the C++ standard library and
// POSIX calls.
#pragma once

#include "uMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// A growable array of plain values whose copies share their elements (copying a
// holder shares the bytes; nothing is copied). An empty holder has no storage at
// all. New elements are zero without being written: large arrays take pages
// fresh from the kernel, which read as zero and cost nothing until touched, so an
// array that is sized big and filled sparsely only costs the parts it fills.
template <typename T>
class TDynArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "TDynArray holds plain values whose all-zero bytes are their zero value");

public:
    TDynArray() = default;
    explicit TDynArray(std::size_t length) { SetLength(length); }

    // Grows or shrinks the shared storage; new elements are zero, kept ones keep
    // their values.
    void SetLength(std::size_t length)
    {
        if (!Items)
            Items = std::make_shared<TStorage>();
        if (length == Items->Length)
            return;
        if (length > SIZE_MAX / sizeof(T))
            throw std::length_error("TDynArray: length too large");
        TMemoryBlock block(length * sizeof(T));
        const std::size_t kept = std::min(length, Items->Length);
        if (kept != 0)
            std::memcpy(block.Data(), Items->Block.Data(), kept * sizeof(T));
        Items->Block = std::move(block);
        Items->Length = length;
    }
    // An array of `length` elements holding the file's bytes from `offset` on,
    // shown rather than copied (see TMemoryBlock::ViewOfFile: the range must lie
    // inside a file that does not shrink meanwhile). Copies share it like any
    // array; writing an element changes the array, never the file. An empty
    // holder when the file cannot be shown that way.
    static TDynArray ViewOfFile(int fd, std::uint64_t offset, std::size_t length)
    {
        TDynArray array;
        if (length > SIZE_MAX / sizeof(T) || offset % alignof(T) != 0)
            return array;
        TMemoryBlock block = TMemoryBlock::ViewOfFile(fd, offset, length * sizeof(T));
        if (!block.Data())
            return array;
        array.Items = std::make_shared<TStorage>();
        array.Items->Block = std::move(block);
        array.Items->Length = length;
        return array;
    }
    // Has memory backing the given elements now, for a range that is about to be
    // written whole (one call instead of one fault per page); the values stay as
    // they are. Elements outside the array are ignored.
    void PrepareForWriting(std::size_t first, std::size_t count)
    {
        if (Items && first < Items->Length)
            Items->Block.PrepareForWriting(first * sizeof(T), std::min(count, Items->Length - first) * sizeof(T));
    }
    std::size_t Length() const { return Items ? Items->Length : 0; }
    bool Empty() const { return Length() == 0; }
    T* Data() { return Items ? static_cast<T*>(Items->Block.Data()) : nullptr; }
    const T* Data() const { return Items ? static_cast<const T*>(Items->Block.Data()) : nullptr; }
    T& operator[](std::size_t i) { return Data()[i]; }
    const T& operator[](std::size_t i) const { return Data()[i]; }
    // Bounds-checked element access (throws std::out_of_range).
    T& At(std::size_t i) { return Data()[Checked(i)]; }
    const T& At(std::size_t i) const { return Data()[Checked(i)]; }
    // True when both holders share the same storage.
    bool SharesWith(const TDynArray& other) const { return Items && Items == other.Items; }
    // True when the elements are a view of a file (see ViewOfFile).
    bool ViewsFile() const { return Items && Items->Block.ViewsFile(); }
    long UseCount() const { return Items.use_count(); }

private:
    struct TStorage {
        TMemoryBlock Block;
        std::size_t Length = 0;
    };
    // The index, or std::out_of_range when the array has no such element.
    std::size_t Checked(std::size_t i) const
    {
        if (i >= Length())
            throw std::out_of_range("TDynArray: index " + std::to_string(i) + " outside an array of " +
                                    std::to_string(Length()));
        return i;
    }
    std::shared_ptr<TStorage> Items;
};

using TUInt8DynArray = TDynArray<std::uint8_t>;
using TUInt32DynArray = TDynArray<std::uint32_t>;

// The interface every layer of the scene implements. Renderers are shared
// (reference-counted) and live as long as the controller's list holds them.
class IRenderer {
public:
    virtual ~IRenderer() = default;
    virtual void Draw() = 0;
    virtual void Update(double dt) = 0;
    virtual std::int32_t GetScene() = 0;
};

using IRendererRef = std::shared_ptr<IRenderer>;
using IRendererDynArray = std::vector<IRendererRef>;

// The production's title (UTF-8): in the banner, and the window's name.
inline constexpr std::string_view ProductionTitle = "Nalvo Rumo M\xc3\xb6rvel";

// The virtual screen in which the sun, boat, scroller and character draw.
inline constexpr double ScreenWidth = 1920.0;
inline constexpr double ScreenHeight = 1080.0;

// Whole milliseconds of the monotonic clock (wall clock if that cannot be read).
std::uint64_t MonotonicMilliseconds();

// The animation clock as the renderers receive it, so tests can fix the time.
using TMillisecondClock = std::function<std::uint64_t()>;

// Names, keys, tags and the device name are short strings: at most 255 bytes.
inline constexpr std::size_t ShortStringMax = 255;
std::string ShortString(std::string_view s);

// The pseudo-random generator each scene owns: uniform integers, never seeded from
// clock, so every run draws the same numbers.
class TRandom {
public:
    explicit TRandom(std::uint64_t seed = DefaultSeed) : State(seed) {}
    // A uniform integer from 0 to n - 1 (0 when n <= 0).
    std::int64_t Random(std::int64_t n);
    static constexpr std::uint64_t DefaultSeed = 0x4D6F7276656C2121ULL;

private:
    std::uint64_t Next();
    std::uint64_t State;
};

// Errors that end the program as unhandled errors (exit code 217). Kind() names
// the kind in the report on standard error: a name that lives as long as the
// program (every kind returns a literal).
class EMorvelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* Kind() const noexcept = 0;
};

#define MORVEL_ERROR_KIND(Name)                                                \
    class Name final : public EMorvelError {                                   \
    public:                                                                    \
        using EMorvelError::EMorvelError;                                      \
        const char* Kind() const noexcept override { return #Name; }           \
    }

MORVEL_ERROR_KIND(EAssertionFailed); // a failed consistency check
MORVEL_ERROR_KIND(EReadError);       // a stream that holds fewer bytes than asked for
MORVEL_ERROR_KIND(EFOpenError);      // a file that cannot be opened
MORVEL_ERROR_KIND(EFCreateError);    // a file that cannot be created
MORVEL_ERROR_KIND(EResourceError);   // a malformed resource section
MORVEL_ERROR_KIND(EDisplayError);    // an X display that cannot be opened
MORVEL_ERROR_KIND(EFontError);       // FreeType refused a step
MORVEL_ERROR_KIND(EThreadError);     // a thread that cannot be created
MORVEL_ERROR_KIND(EWriteError);      // standard output that takes no more text

#undef MORVEL_ERROR_KIND

// Raises EAssertionFailed with "text (unit, line N)" when cond is false.
void Assert(bool cond, std::string_view text, std::string_view unit, int line);

// The message of a failed check: "text (unit, line N)".
std::string AssertionMessage(std::string_view text, std::string_view unit, int line);

// Ending the program with an exit code. Library code never calls exit() itself:
// it throws THalt, which only the entry catches (it then flushes and ends the
// process without tearing anything down), so tests can observe the exit code.
struct THalt {
    int ExitCode;
};
[[noreturn]] void Halt(int exitCode);

// Exit codes of the whole program, listed once.
namespace ExitCode {
inline constexpr int Normal = 0;
inline constexpr int BadBitmap = 1;
inline constexpr int AudioSetup = 110;
inline constexpr int MissingTexture = 123;
inline constexpr int GLSetup = 200;
inline constexpr int Unhandled = 217;
} // namespace ExitCode

// Writes one whole line (the text and a line feed) to standard output in a single
// write, so lines of the two threads never interleave.
void LogLine(std::string_view line);

// Where the loaders' lines go, one line at a time without its line end. The demo
// passes LogLine; a program that wants them elsewhere (the capture keeps them
// unless asked to show them) passes its own.
using TLogSink = std::function<void(std::string_view line)>;

// What the loaders need of the program that loads: where their lines go, and
// where their start-up files go (a directory ending in "/", or "" for a private
// directory). The demo gives LogLine and the place beside its executable (see
// StartupFileDirectory); the capture gives its own sink and a private directory.
struct TLoadingContext {
    TLoadingContext(TLogSink log, std::string startupDirectory)
        : Log(std::move(log)), StartupDirectory(std::move(startupDirectory))
    {
    }
    TLogSink Log;
    std::string StartupDirectory;
};

// A loader's refusal of what it was given: the line that says what it refused,
// in the loader's own words, and the exit code the program ends with for it.
// Loaders only raise it; the program that loads decides where the line goes (the
// demo prints it among its other lines, the capture puts it in its error line).
// A refusal without a code of its own (ExitCode::Unhandled: a failed check, a
// stream shorter than its header says, a start-up file that cannot be written,
// FreeType's refusal) keeps the kind of the error it was, so that the demo
// reports it as the unhandled error it is.
class ELoadError final : public EMorvelError {
public:
    ELoadError(const std::string& line, int exitCode);
    // A refusal with no exit code of its own (a front end's own refusal of the
    // assets it was given).
    explicit ELoadError(const std::string& line);
    // The error that left a loader, as its refusal: its line and its kind.
    explicit ELoadError(const EMorvelError& cause);
    int ExitCode() const noexcept { return Code; }
    const char* Kind() const noexcept override { return KindName; }

private:
    int Code;
    const char* KindName;
};

// Runs one loader: a refusal it raises leaves as it is, and any other error of the
// program's kinds leaves as the loader's refusal (ELoadError), its line and kind
// kept. Errors of other kinds (memory that cannot be had) pass untouched.
template <typename TLoader>
decltype(auto) RunLoader(TLoader&& loader)
{
    try {
        return loader();
    } catch (const ELoadError&) {
        throw;
    } catch (const EMorvelError& e) {
        throw ELoadError(e);
    }
}

// The demo's way with a refusal: its line to log, then the end of the program
// with its exit code (Halt); one without a code of its own goes on as the
// unhandled error it is.
[[noreturn]] void HaltWithRefusal(const ELoadError& refusal, const TLogSink& log);

// Writes text without a line end and flushes standard output (the fps report).
void LogFlush(std::string_view text);

// The report of an unhandled error, as written to standard error: names the kind
// and the message.
std::string UnhandledErrorReport(std::string_view kind, std::string_view message);

// Converts 16-bit code units to bytes: units below 256 become the byte of the same
// value, all others "?".
std::string CodeUnitsToBytes(std::u16string_view units);

// The running executable's absolute path (the target of /proc/self/exe), whole.
std::string ExecutablePath();

// The directory part of a path, up to and including its last "/".
std::string DirectoryOf(std::string_view path);

// Little-endian unsigned numbers at p (file formats are little-endian).
std::uint16_t LittleEndian16(const std::uint8_t* p);
std::uint32_t LittleEndian32(const std::uint8_t* p);
std::uint64_t LittleEndian64(const std::uint8_t* p);
