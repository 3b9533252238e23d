// libbench-swaptimes: a library preloaded into a program (LD_PRELOAD) that notes
// when each glXSwapBuffers call begins, to measure the intervals between frames
// from outside the program. The times (CLOCK_MONOTONIC, nanoseconds) go to a file
// mapped into memory, so noting one costs no system call and the file holds every
// time so far even when the program is killed. Only the benchmarks use it; the
// demo never links it.
//
//   MORVEL_SWAP_TIMES=<file> LD_PRELOAD=<path>/libbench-swaptimes.so <program>
//
// The file: a 64-bit count, then that many 64-bit times (native byte order), in a
// file of fixed size. Depends on GLX's function type and POSIX.
#include <GL/glx.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// About eighteen minutes at the demo's rate; later swaps are not noted.
constexpr std::size_t Capacity = std::size_t{1} << 16;

using TSwapBuffers = void (*)(Display*, GLXDrawable);

TSwapBuffers RealSwap = nullptr;
std::int64_t* Times = nullptr; // the count, then the times
bool Ready = false;

// Maps the file named by the environment; without one nothing is noted.
void Open()
{
    Ready = true;
    RealSwap = reinterpret_cast<TSwapBuffers>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    const char* path = std::getenv("MORVEL_SWAP_TIMES");
    if (!path)
        return;
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto bytes = static_cast<off_t>((Capacity + 1) * sizeof(std::int64_t));
    if (fd < 0 || ftruncate(fd, bytes) != 0) {
        std::perror("libbench-swaptimes");
        return;
    }
    void* map = mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
        std::perror("libbench-swaptimes");
        return;
    }
    Times = static_cast<std::int64_t*>(map);
}

} // namespace

extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    if (!Ready)
        Open();
    if (Times && static_cast<std::size_t>(Times[0]) < Capacity) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        Times[1 + Times[0]] = static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
        ++Times[0];
    }
    if (RealSwap)
        RealSwap(display, drawable);
}
