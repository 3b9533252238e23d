// TestResourcePatch: damaging a copy of an executable's embedded resource in
// place, for the tests of what the programs do with a broken asset. Depends on
// uResources and GoogleTest.
#pragma once

#include "uResources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// Writes bytes at a file offset of an existing file.
inline void Patch(const std::filesystem::path& file, std::uint64_t offset, const std::string& bytes)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f) << file;
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
}

// The file offset where the named resource's data begins in an executable.
inline std::uint64_t ResourceOffset(const std::filesystem::path& exe, const std::string& name)
{
    TResourceReader reader = TResourceReader::Open(exe);
    for (std::size_t i = 0; i < reader.Count(); ++i)
        if (reader.Item(i).Name() == name)
            return reader.Item(i).Stream().FileOffset();
    ADD_FAILURE() << "no resource " << name;
    return 0;
}
