// What both programs make sure of at their start, each in a child process: closed
// standard descriptors come back on /dev/null, and a write past the file-size
// limit fails with EFBIG instead of ending the process.
#include "uProcessStart.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a child process; its exit status as waitpid gives it.
int InChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Whether fd is open on /dev/null.
bool IsDevNull(int fd)
{
    struct stat null {}, st {};
    return stat("/dev/null", &null) == 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

TEST(ProcessStart, ClosedStandardDescriptorsComeBackOnDevNullAndOpenOnesStayAsTheyAre)
{
    struct TCase {
        const char* Name;
        bool Close[3];
        int Opened;
    };
    const TCase cases[] = {
        {"none closed", {false, false, false}, 0},
        {"standard output", {false, true, false}, 1},
        {"output and error", {false, true, true}, 2},
        {"all three", {true, true, true}, 3},
        {"only input", {true, false, false}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int status = InChild([&] {
            // The open ones are pipes: they must still be these pipes afterwards.
            int pipeFds[2];
            if (pipe(pipeFds) != 0)
                return 10;
            struct stat before[3] {};
            for (int fd = 0; fd < 3; ++fd) {
                if (c.Close[fd]) {
                    close(fd);
                } else {
                    dup2(fd == 0 ? pipeFds[0] : pipeFds[1], fd);
                    fstat(fd, &before[fd]);
                }
            }
            if (KeepStandardDescriptorsOpen() != c.Opened)
                return 11;
            for (int fd = 0; fd < 3; ++fd) {
                struct stat now {};
                if (fstat(fd, &now) != 0)
                    return 12 + fd;
                if (c.Close[fd] ? !IsDevNull(fd) : now.st_ino != before[fd].st_ino)
                    return 20 + fd;
            }
            // The next file opened gets a number of its own, above the three.
            const int next = open("/dev/null", O_RDONLY);
            return next > 2 ? 0 : 30;
        });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(ProcessStart, AWritePastTheFileSizeLimitFailsWithEfbigInsteadOfEndingTheProcess)
{
    char path[] = "/tmp/morvel-fsize-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "ignored" : "default");
        const int status = InChild([&] {
            const rlimit limit{4096, 4096};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 10;
            if (ignored)
                IgnoreFileSizeSignal();
            static char block[8192] = {};
            if (ftruncate(fd, 0) != 0)
                return 12;
            const ssize_t first = pwrite(fd, block, sizeof block, 0);  // short: up to the limit
            const ssize_t second = pwrite(fd, block, sizeof block, 4096);
            return first == 4096 && second < 0 && errno == EFBIG ? 0 : 11;
        });
        if (ignored) {
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            // What the programs did before: the limit ended them with no word.
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        }
    }
    close(fd);
    unlink(path);
}

} // namespace
