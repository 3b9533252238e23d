// uInterruptCleanup: the table of start-up's paths and the handlers that remove
// them when a signal that ends a program interrupts start-up.
#include "uInterruptCleanup.h"

#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr std::size_t InterruptSignalCount = sizeof InterruptSignals / sizeof InterruptSignals[0];

// The interrupting signals as a set.
sigset_t InterruptSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : InterruptSignals)
        sigaddset(&set, sig);
    return set;
}

// A short pause while another thread holds the table; nanosleep may be called
// from a signal handler.
void PauseBriefly()
{
    const timespec wait{0, 100000};
    nanosleep(&wait, nullptr);
}

// The program's table: constant-initialised, so a handler never meets it half made.
constinit TCleanupRegistry ProgramCleanup;

// The actions found before the handlers went in, and which of them were replaced.
struct sigaction PreviousActions[InterruptSignalCount];
bool Replaced[InterruptSignalCount] = {};

// Ends an interrupted start-up: removes its paths, then lets the signal end the
// process as it would have without us.
void OnInterrupt(int sig)
{
    StartupCleanup().RemoveAll();
    struct sigaction defaultAction{};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(sig, &defaultAction, nullptr);
    // The signal is blocked while its handler runs: raised again it waits, and
    // takes effect as soon as it is unblocked.
    raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    // Not reached: the default action of these signals ends the process.
    _exit(128 + sig);
}

} // namespace

TCleanupRegistry::TChange::TChange(TCleanupRegistry& registry) : Registry(registry)
{
    const sigset_t block = InterruptSet();
    pthread_sigmask(SIG_BLOCK, &block, &SavedMask);
    for (;;) {
        int expected = Free;
        if (Registry.Owner.compare_exchange_weak(expected, Changing, std::memory_order_acquire))
            return;
        // Another change, or the removal that ends the process: wait for it.
        PauseBriefly();
    }
}

TCleanupRegistry::TChange::~TChange()
{
    Registry.Owner.store(Free, std::memory_order_release);
    pthread_sigmask(SIG_SETMASK, &SavedMask, nullptr);
}

int TCleanupRegistry::TChange::Add(std::string_view path, TCleanupKind kind)
{
    // A path with a zero byte inside would name another one.
    if (path.empty() || path.size() >= PathCapacity || path.find('\0') != std::string_view::npos)
        return NoSlot;
    for (std::size_t i = 0; i < Capacity; ++i) {
        TSlot& slot = Registry.Slots[i];
        if (slot.Used)
            continue;
        std::memcpy(slot.Path, path.data(), path.size());
        slot.Path[path.size()] = '\0';
        slot.Kind = kind;
        slot.Used = true;
        return static_cast<int>(i);
    }
    return NoSlot;
}

void TCleanupRegistry::TChange::Drop(int slot)
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= Capacity)
        return;
    TSlot& s = Registry.Slots[slot];
    s.Used = false;
    s.Path[0] = '\0';
}

int TCleanupRegistry::RemoveAll()
{
    for (;;) {
        int expected = Free;
        if (Owner.compare_exchange_weak(expected, Removing, std::memory_order_acquire))
            break;
        if (expected == Removing) {
            // A handler on another thread got here first: its removal ends the process.
            while (!Removed.load(std::memory_order_acquire))
                PauseBriefly();
            return 0;
        }
        PauseBriefly();
    }
    int removed = 0;
    // Files first: a private directory can only go once it is empty.
    for (const TCleanupKind kind : {TCleanupKind::File, TCleanupKind::Directory})
        for (const TSlot& slot : Slots)
            if (slot.Used && slot.Kind == kind)
                removed += (kind == TCleanupKind::File ? unlink(slot.Path) : rmdir(slot.Path)) == 0;
    Removed.store(true, std::memory_order_release);
    return removed;
}

std::size_t TCleanupRegistry::Count() const
{
    std::size_t used = 0;
    for (const TSlot& slot : Slots)
        used += slot.Used;
    return used;
}

std::string_view TCleanupRegistry::Path(int slot) const
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= Capacity || !Slots[slot].Used)
        return {};
    return Slots[slot].Path;
}

TCleanupKind TCleanupRegistry::Kind(int slot) const
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= Capacity)
        return TCleanupKind::File;
    return Slots[slot].Kind;
}

TCleanupRegistry& StartupCleanup()
{
    return ProgramCleanup;
}

void InstallInterruptCleanup()
{
    struct sigaction action{};
    action.sa_handler = OnInterrupt;
    // One handler at a time per thread: a second signal waits until the first ends
    // the process.
    action.sa_mask = InterruptSet();
    for (std::size_t i = 0; i < InterruptSignalCount; ++i) {
        if (Replaced[i])
            continue;
        struct sigaction found{};
        if (sigaction(InterruptSignals[i], nullptr, &found) != 0 || found.sa_handler == SIG_IGN)
            continue;
        if (sigaction(InterruptSignals[i], &action, &PreviousActions[i]) == 0)
            Replaced[i] = true;
    }
}

void UninstallInterruptCleanup()
{
    for (std::size_t i = 0; i < InterruptSignalCount; ++i) {
        if (!Replaced[i])
            continue;
        sigaction(InterruptSignals[i], &PreviousActions[i], nullptr);
        Replaced[i] = false;
    }
}
