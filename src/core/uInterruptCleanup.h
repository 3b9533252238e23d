// uInterruptCleanup: what an interrupted start-up leaves behind, removed. A fixed
// table of the paths start-up has made (its temporary files and private
// directories) and the handlers of SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE
// that remove them before the process ends with the signal. Depends on the C++
// standard library and POSIX.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What a recorded path is, and so how it is removed.
enum class TCleanupKind : std::uint8_t { File, Directory };

// The paths to remove when start-up is interrupted. Everything a signal handler
// reads is prepared beforehand in fixed storage: removing needs no allocation, no
// lock and no stdio. Changes are made through TChange, which keeps the handler off
// the table while they are under way.
class TCleanupRegistry {
public:
    // Start-up has at most one temporary file and its private directory at a time.
    static constexpr std::size_t Capacity = 8;
    // The longest path the table holds, its terminating zero included (PATH_MAX:
    // the system refuses longer paths anyway).
    static constexpr std::size_t PathCapacity = 4096;
    static constexpr int NoSlot = -1;

    constexpr TCleanupRegistry() = default;
    TCleanupRegistry(const TCleanupRegistry&) = delete;
    TCleanupRegistry& operator=(const TCleanupRegistry&) = delete;

    // One change of the table. While it lives, the interrupting signals are
    // blocked on this thread, and a handler running on another thread waits for
    // its end: a path is made and recorded, or removed and forgotten, as one step
    // that an interrupt sees either not at all or whole.
    class TChange {
    public:
        explicit TChange(TCleanupRegistry& registry);
        ~TChange();
        TChange(const TChange&) = delete;
        TChange& operator=(const TChange&) = delete;
        // Records a path to remove on an interrupt; returns its slot, or NoSlot when
        // the table is full or the path too long (it is then not removed).
        int Add(std::string_view path, TCleanupKind kind);
        // Forgets a slot (NoSlot: nothing).
        void Drop(int slot);

    private:
        TCleanupRegistry& Registry;
        sigset_t SavedMask{}; // the thread's signal mask before the change
    };

    // Removes every recorded path, the files first and then the directories, and
    // returns how many were removed. Safe in a signal handler: it waits for a change
    // under way on another thread to end, allocates nothing and takes no lock.
    // It is the last thing the table does: changes afterwards wait for ever for the
    // process to end, and a second call, from a handler on another thread, waits
    // until the first has removed everything and returns 0.
    int RemoveAll();

    // How many paths are recorded, and the one in a slot ("" for a free slot).
    std::size_t Count() const;
    std::string_view Path(int slot) const;
    TCleanupKind Kind(int slot) const;

private:
    struct TSlot {
        bool Used = false;
        TCleanupKind Kind = TCleanupKind::File;
        char Path[PathCapacity] = {};
    };
    // Who has the table: nobody, a change, or the removal that ends the process.
    enum TOwner : int { Free = 0, Changing = 1, Removing = 2 };
    static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

    TSlot Slots[Capacity] = {};
    std::atomic<int> Owner{Free};
    std::atomic<bool> Removed{false};
};

// The table that the demo's start-up files are recorded in and that the
// interrupt handlers empty.
TCleanupRegistry& StartupCleanup();

// The signals whose default action ends a program and that come from outside:
// Ctrl+C, a termination request, a closed terminal or a dropped session, Ctrl+\,
// and output piped into a reader that is gone. Start-up cleans up on each, and
// the capture stops on each.
inline constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Installs the handlers: SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE then removes
// what StartupCleanup holds, restores the signal's default action and raises it
// again, so the process ends with that signal's usual status. A signal found ignored (as under nohup)
// stays ignored.
void InstallInterruptCleanup();
// Puts back the actions the signals had before InstallInterruptCleanup.
void UninstallInterruptCleanup();
