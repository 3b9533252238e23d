// Fuzz helpers: hands a fuzz input to code that reads a file by name, through an
// in-memory file (memfd) reached as /proc/self/fd/N; nothing touches the disk.
// Depends on Linux memfd_create.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// An in-memory file holding the input; closed (and gone) when dropped.
class TFuzzFile {
public:
    TFuzzFile(const std::uint8_t* data, std::size_t size) : Fd(memfd_create("morvel-fuzz", MFD_CLOEXEC))
    {
        if (Fd < 0)
            std::abort(); // the harness itself is broken, not the code under test
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = write(Fd, data + done, size - done);
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
    }
    ~TFuzzFile() { close(Fd); }
    TFuzzFile(const TFuzzFile&) = delete;
    TFuzzFile& operator=(const TFuzzFile&) = delete;

    // A path that opens the file afresh, from position 0.
    std::string Path() const { return "/proc/self/fd/" + std::to_string(Fd); }

private:
    int Fd;
};
