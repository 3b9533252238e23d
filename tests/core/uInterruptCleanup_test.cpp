// The cleanup of an interrupted start-up: the table of paths on its own, and the
// handlers in child processes that a real signal ends.
#include "uFiles.h"
#include "uInterruptCleanup.h"
#include "uShared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class CleanupDir : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/morvel-cleanup-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
    }
    void TearDown() override { fs::remove_all(Dir); }
    // The names in the test's directory, recursively.
    std::vector<std::string> Left() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(Dir))
            names.push_back(fs::relative(e.path(), Dir));
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Dir;
};

TEST(CleanupRegistry, RecordsPathsInFreeSlotsAndReusesDroppedOnes)
{
    auto registry = std::make_unique<TCleanupRegistry>();
    TCleanupRegistry::TChange change(*registry);
    const int a = change.Add("/run/a", TCleanupKind::File);
    const int b = change.Add("/run/b/", TCleanupKind::Directory);
    ASSERT_NE(a, TCleanupRegistry::NoSlot);
    ASSERT_NE(b, TCleanupRegistry::NoSlot);
    EXPECT_NE(a, b);
    EXPECT_EQ(registry->Path(a), "/run/a");
    EXPECT_EQ(registry->Kind(a), TCleanupKind::File);
    EXPECT_EQ(registry->Path(b), "/run/b/");
    EXPECT_EQ(registry->Kind(b), TCleanupKind::Directory);
    EXPECT_EQ(registry->Count(), 2u);

    change.Drop(a);
    EXPECT_EQ(registry->Path(a), "");
    EXPECT_EQ(registry->Count(), 1u);
    // The freed slot is the first free one again.
    EXPECT_EQ(change.Add("/run/c", TCleanupKind::File), a);
    EXPECT_EQ(registry->Path(a), "/run/c");
    // Dropping nothing, or a slot that is not one, changes nothing.
    change.Drop(TCleanupRegistry::NoSlot);
    change.Drop(static_cast<int>(TCleanupRegistry::Capacity));
    EXPECT_EQ(registry->Count(), 2u);
}

TEST(CleanupRegistry, AFullTableOrAnUnfitPathIsNotRecorded)
{
    auto registry = std::make_unique<TCleanupRegistry>();
    TCleanupRegistry::TChange change(*registry);
    const std::string longest(TCleanupRegistry::PathCapacity - 1, 'x');
    struct TCase {
        const char* Name;
        std::string Path;
    };
    const TCase refused[] = {
        {"empty", ""},
        {"no room for the terminating zero", std::string(TCleanupRegistry::PathCapacity, 'x')},
        {"a zero byte inside, which would name another path", std::string("/tmp/a\0b", 8)},
    };
    for (const TCase& c : refused)
        EXPECT_EQ(change.Add(c.Path, TCleanupKind::File), TCleanupRegistry::NoSlot) << c.Name;
    EXPECT_EQ(registry->Count(), 0u);

    const int slot = change.Add(longest, TCleanupKind::File);
    ASSERT_NE(slot, TCleanupRegistry::NoSlot);
    EXPECT_EQ(registry->Path(slot), longest);
    for (std::size_t i = 1; i < TCleanupRegistry::Capacity; ++i)
        EXPECT_NE(change.Add("/tmp/f" + std::to_string(i), TCleanupKind::File), TCleanupRegistry::NoSlot) << i;
    EXPECT_EQ(change.Add("/tmp/one-too-many", TCleanupKind::File), TCleanupRegistry::NoSlot);
    EXPECT_EQ(registry->Count(), TCleanupRegistry::Capacity);
}

TEST_F(CleanupDir, RemoveAllTakesTheFilesBeforeTheirDirectoryAndOnlyWhatIsRecorded)
{
    fs::create_directory(Dir + "/private");
    std::ofstream(Dir + "/private/song.wav") << "samples";
    std::ofstream(Dir + "/font.ttf") << "glyphs";
    std::ofstream(Dir + "/dropped") << "stays";
    std::ofstream(Dir + "/unrecorded") << "stays";
    auto registry = std::make_unique<TCleanupRegistry>();
    {
        TCleanupRegistry::TChange change(*registry);
        // The directory in the first slot: removed last all the same.
        change.Add(Dir + "/private/", TCleanupKind::Directory);
        change.Add(Dir + "/private/song.wav", TCleanupKind::File);
        change.Add(Dir + "/font.ttf", TCleanupKind::File);
        change.Drop(change.Add(Dir + "/dropped", TCleanupKind::File));
        change.Add(Dir + "/never-made", TCleanupKind::File);
    }
    EXPECT_EQ(registry->RemoveAll(), 3);
    EXPECT_EQ(Left(), (std::vector<std::string>{"dropped", "unrecorded"}));
}

// The signals that interrupt start-up.
const std::vector<int> Interrupts = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The thread's blocked signals, as a set of the interrupting ones.
std::vector<int> BlockedInterrupts()
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    std::vector<int> blocked;
    for (const int sig : Interrupts)
        if (sigismember(&mask, sig) == 1)
            blocked.push_back(sig);
    return blocked;
}

TEST(CleanupRegistry, AChangeBlocksTheInterruptsOnItsThreadUntilItEnds)
{
    auto registry = std::make_unique<TCleanupRegistry>();
    ASSERT_TRUE(BlockedInterrupts().empty());
    {
        TCleanupRegistry::TChange change(*registry);
        EXPECT_EQ(BlockedInterrupts(), Interrupts);
    }
    EXPECT_TRUE(BlockedInterrupts().empty());
}

// Runs body in a child process and returns its wait status; the child exits 0
// when body returns.
int InChild(const std::function<void()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// A description of a wait status for messages.
std::string Describe(int status)
{
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exited with " + std::to_string(WEXITSTATUS(status));
}

// sysfs refuses new files to everyone, root included: a start-up file meant for
// it goes into a private directory instead.
const std::string Unwritable = "/sys/";

// An interrupt while start-up files exist, in a child that installed the
// handlers the way the demo does: what the signal leaves and how the child ends.
TEST_F(CleanupDir, AnInterruptRemovesTheStartupFilesAndEndsWithTheSignal)
{
    enum class TSetUp { Installed, IgnoredBefore, Uninstalled };
    struct TCase {
        const char* Name;
        int Signal;
        bool Private; // the file in a private directory under Dir
        TSetUp SetUp;
        bool EndsBySignal;
        bool Left; // the file (or private directory) is still there
    };
    const TCase cases[] = {
        {"SIGINT", SIGINT, false, TSetUp::Installed, true, false},
        {"SIGTERM", SIGTERM, false, TSetUp::Installed, true, false},
        {"SIGHUP", SIGHUP, false, TSetUp::Installed, true, false},
        {"SIGQUIT", SIGQUIT, false, TSetUp::Installed, true, false},
        // Standard output piped into a reader that is gone.
        {"SIGPIPE", SIGPIPE, false, TSetUp::Installed, true, false},
        {"SIGINT, private directory", SIGINT, true, TSetUp::Installed, true, false},
        {"SIGHUP, private directory", SIGHUP, true, TSetUp::Installed, true, false},
        // As under nohup: the signal stays ignored, and start-up goes on.
        {"SIGHUP ignored before", SIGHUP, false, TSetUp::IgnoredBefore, false, true},
        {"SIGPIPE ignored before", SIGPIPE, false, TSetUp::IgnoredBefore, false, true},
        {"SIGQUIT ignored before", SIGQUIT, false, TSetUp::IgnoredBefore, false, true},
        // After the handlers are gone the signal acts as it always does.
        {"SIGTERM after uninstalling", SIGTERM, false, TSetUp::Uninstalled, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int status = InChild([&] {
            // SIGQUIT's default action dumps core: not into the test's directory.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            if (c.SetUp == TSetUp::IgnoredBefore)
                signal(c.Signal, SIG_IGN);
            InstallInterruptCleanup();
            if (c.SetUp == TSetUp::Uninstalled)
                UninstallInterruptCleanup();
            std::string path;
            {
                testing::internal::CaptureStdout();
                // Left open, as the loaders leave it while they read it.
                auto* file = new TStartupFile(c.Private ? Unwritable : Dir + "/", "f.bin", "file: ", {Dir});
                testing::internal::GetCapturedStdout();
                file->Write("partial", 7);
                path = file->Path();
            }
            raise(c.Signal);
            // Only an ignored signal gets here; a file that is not there says so.
            _exit(access(path.c_str(), F_OK) == 0 ? 0 : 3);
        });
        if (c.EndsBySignal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Signal) << Describe(status);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
        }
        EXPECT_EQ(!Left().empty(), c.Left) << Left().size() << " names left";
        for (const auto& e : fs::directory_iterator(Dir))
            fs::remove_all(e.path());
    }
}

// A signal that another thread takes while the main thread is between making a
// file and recording it: the handler waits for the change to end, and then
// removes the file.
TEST_F(CleanupDir, AnInterruptOnAnotherThreadWaitsForTheChangeUnderWay)
{
    int alive[2];
    ASSERT_EQ(pipe(alive), 0);
    const std::string path = Dir + "/f.bin";
    const int status = InChild([&] {
        close(alive[0]);
        InstallInterruptCleanup();
        // The other thread has the signals unblocked; the main thread blocks them
        // during the change, so the signal goes to the other one.
        std::thread other([] {
            for (;;)
                pause();
        });
        other.detach();
        {
            TCleanupRegistry::TChange change(StartupCleanup());
            std::ofstream(path) << "made";
            kill(getpid(), SIGTERM);
            // Long enough for the handler to have ended the process, had it not waited.
            std::this_thread::sleep_for(300ms);
            change.Add(path, TCleanupKind::File);
            const char mark = 'A';
            (void)!write(alive[1], &mark, 1);
        }
        // The handler ends the process once the change is over.
        std::this_thread::sleep_for(5s);
    });
    close(alive[1]);
    char mark = 0;
    EXPECT_EQ(read(alive[0], &mark, 1), 1) << "the handler did not wait for the change";
    close(alive[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << Describe(status);
    EXPECT_FALSE(fs::exists(path)) << "the file recorded in the change is left";
}

} // namespace
