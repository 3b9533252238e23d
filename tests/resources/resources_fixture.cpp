// A tiny program that carries three small resources in its resource section, so
// the tests can check the section's bytes and read it back. When run, it reads its
// own file and prints one "name size" line per resource. Depends on uResources.
#include "uResources.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

// Lists the running executable's resources; with --replace-self-first, after a
// file without resources has taken its path, as an update during start-up would.
int main(int argc, char** argv)
{
    try {
        if (argc > 1 && std::string(argv[1]) == "--replace-self-first") {
            const std::string self = ExecutablePath();
            std::ofstream(self + ".new") << "not this program\n";
            if (std::rename((self + ".new").c_str(), self.c_str()) != 0)
                return 2;
        }
        TResourceReader reader = TResourceReader::OpenSelf();
        for (std::size_t i = 0; i < reader.Count(); ++i)
            std::printf("%s %llu\n", reader.Item(i).Name().c_str(),
                        static_cast<unsigned long long>(reader.Item(i).Stream().Size()));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
