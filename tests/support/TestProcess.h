// A child process for end-to-end tests: started with its standard output and
// error on pipes, read line by line with time limits, and always reaped.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class TTestProcess {
public:
    // Starts program with args (argv[0] is the program); extraEnv entries
    // ("NAME=value", or "NAME=" to remove a variable) change the inherited
    // environment.
    TTestProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv = {});
    ~TTestProcess();
    TTestProcess(const TTestProcess&) = delete;
    TTestProcess& operator=(const TTestProcess&) = delete;

    // Reads standard output until a line containing text arrives or the time
    // runs out; returns that line.
    std::optional<std::string> WaitForLine(const std::string& text, std::chrono::milliseconds limit);
    // Collects output for the given time, whatever it is.
    void ReadFor(std::chrono::milliseconds time);
    // Waits for the process to end; returns its exit status as waitpid gives it,
    // or nothing on time-out.
    std::optional<int> Wait(std::chrono::milliseconds limit);
    void Kill();
    // Stops reading standard error and closes its pipe, as a reader that has had
    // enough does (`| head -1`): the child's next write there meets a closed pipe.
    void CloseStderr();

    // Everything read so far from each stream.
    const std::string& Stdout() const { return Out; }
    const std::string& Stderr() const { return Err; }
    int Pid() const { return ChildPid; }

private:
    // Moves whatever the pipes hold into Out and Err, waiting at most waitMs.
    void Pump(int waitMs);

    int ChildPid = -1;
    int OutFd = -1;
    int ErrFd = -1;
    std::size_t Scanned = 0;
    std::string Out;
    std::string Err;
    std::optional<int> Status;
};
