// uEntry: the entry's own rules, beside main.cpp: the banner, the device argument
// and the report of an unhandled error. Depends on uShared.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The eleven banner lines, in order.
const std::vector<std::string>& BannerLines();

// Sets device to the value after the last "--device" that has one; other
// arguments are ignored; argv[0] is the program's path.
void ParseDeviceArgument(std::string& device, int argc, const char* const* argv);

// Ends the program for an unhandled error: writes the report to standard error
// and gives the exit code 217.
int ReportUnhandledError(std::string_view kind, std::string_view message);
