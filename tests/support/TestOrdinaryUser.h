// The ordinary user that tests run a program as, to see what root would not
// (a directory it may not write), and whether this process may become it.
// Depends on POSIX.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

constexpr unsigned OrdinaryUserId = 65534; // nobody, nogroup: on every Debian system

// True when this process may give its groups up and become OrdinaryUserId, as
// `setpriv --reuid --regid --clear-groups` does: root may, an ordinary user may
// not, nor may root in a user namespace that maps no other user (a build in an
// unprivileged container). Tried once, in a child.
inline bool MayBecomeOrdinaryUser()
{
    static const bool may = [] {
        const pid_t child = fork();
        if (child < 0)
            return false;
        if (child == 0)
            _exit(setgroups(0, nullptr) == 0 && setgid(OrdinaryUserId) == 0 && setuid(OrdinaryUserId) == 0 ? 0 : 1);
        int status = 0;
        return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return may;
}
