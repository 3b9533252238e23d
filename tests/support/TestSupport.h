// Helpers that many test programs share: the one display of a program, and a
// private temporary directory. Depends on uGLX and GoogleTest.
#pragma once

#include "uGLX.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The one display of a test program, created and shown once and never destroyed
// (the design never tears one down); its set-up log is swallowed.
inline TMrvlDisplay& SharedDisplay()
{
    static TMrvlDisplay* display = nullptr;
    if (!display) {
        display = new TMrvlDisplay();
        testing::internal::CaptureStdout();
        display->Create();
        display->Show();
        testing::internal::GetCapturedStdout();
    }
    return *display;
}

// A private directory under /tmp, removed with whatever is left in it. Path ends
// with "/".
class TTempDir {
public:
    TTempDir()
    {
        char name[] = "/tmp/morvel-test-XXXXXX";
        const char* made = mkdtemp(name);
        if (!made)
            throw std::runtime_error("mkdtemp failed");
        Path = std::string(made) + "/";
    }
    ~TTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    std::string Path;
};
