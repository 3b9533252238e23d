// A tiny program that carries three small resources in its resource section, so
// the tests can check the section's bytes and read it back. When run, it reads its
// own file and prints one "name size" line per resource. Depends on uResources.
#include "uResources.h"

#include <cstdio>
#include <exception>

// Lists the running executable's resources.
int main()
{
    try {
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
