// uProcessStart: the standard descriptors held open and SIGXFSZ ignored.
#include "uProcessStart.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

int KeepStandardDescriptorsOpen()
{
    int opened = 0;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open takes the lowest free descriptor: this one, since the lower ones exist.
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null < 0)
            continue;
        if (null != fd) {
            dup2(null, fd);
            close(null);
        }
        ++opened;
    }
    return opened;
}

void IgnoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}
