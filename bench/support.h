#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace Bench {

// Milliseconds on the monotonic clock.
double NowMs();

// Starts argv (no shell) with standard output and error sent to `outPath`
// and standard input from /dev/null; `env` entries (NAME=value) are added to
// this process's environment.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath = "/dev/null",
            const std::vector<std::string>& env = {});
// Waits for `pid`; its exit status (128 + signal when killed).
int Wait(pid_t pid);
// Runs a shell command line and waits; throws when it fails.
void Shell(const std::string& command);

double Median(std::vector<double> values);
// "1.23" style text with `digits` after the point.
std::string Fixed(double value, int digits = 2);

// Peak resident memory (VmHWM, kB) per process, for a process and everything
// it starts, found by sampling /proc while they run.
class PeakMemory {
public:
    explicit PeakMemory(pid_t root) : root_(root) {}
    // One look at the root and its descendants alive now.
    void Sample();
    long RootKb() const;
    // Largest peak among the descendants, with its program name.
    long LargestDescendantKb(std::string* name = nullptr) const;
    // Sum of the peaks of the descendants whose name starts with `prefix`.
    long DescendantsKb(const std::string& prefix) const;

private:
    struct Seen {
        std::string name;
        long kb = 0;
    };
    pid_t root_;
    std::map<pid_t, Seen> seen_;
};

}  // namespace Bench
