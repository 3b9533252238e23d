// uEntry: the entry's own rules, beside main.cpp: the banner, the device argument,
// the answers to --help and --version, and the report of an unhandled error.
// Depends on uShared and the build's uVersion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The eleven banner lines, in order.
const std::vector<std::string>& BannerLines();

// Sets device to the value after the last "--device" that has one; other
// arguments are ignored; argv[0] is the program's path.
void ParseDeviceArgument(std::string& device, int argc, const char* const* argv);

// What the command line asks of the program: the demo, or only an answer.
enum class TEntryRequest { RunDemo, Help, Version };

// Looks for "--help" or "--version" among the arguments after argv[0], anywhere;
// the first one found counts. The value after a "--device" is the device's, as in
// ParseDeviceArgument, never an option. Every other argument is ignored.
TEntryRequest ParseEntryRequest(int argc, const char* const* argv);

// The text --help prints on standard output: the usage, the one option, the keys
// that end the demo, the exit codes and the manual page; each line ends in "\n".
std::string DemoHelp();

// The line --version prints: the program's name, a blank, the project's version, "\n".
std::string DemoVersion();

// Ends the program for an unhandled error: writes the report to standard error
// and gives the exit code 217.
int ReportUnhandledError(std::string_view kind, std::string_view message);
