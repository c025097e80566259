// Times command A beside command B, alternating A-B and B-A over the runs so
// that a machine that gets busier or quieter weighs on both alike, and prints
// the medians and the median of the per-pair ratios A/B. With --mem it runs A
// once more while sampling the peak memory of A and of what A starts.
//
//   bench_pair [--runs N] [--prep-a CMD] [--prep-b CMD] [--mem] -- A... -- B...
//
// --prep-a/--prep-b: a shell line run, untimed, before every run of A or B.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "support.h"

namespace {

struct Command {
    std::vector<std::string> argv;
    std::string prep;
};

double TimeOnce(const Command& command)
{
    if (!command.prep.empty())
        Bench::Shell(command.prep);
    const double start = Bench::NowMs();
    const int status = Bench::Wait(Bench::Spawn(command.argv));
    const double elapsed = Bench::NowMs() - start;
    if (status != 0)
        throw std::runtime_error(command.argv[0] + " exited with " + std::to_string(status));
    return elapsed;
}

void MeasureMemory(const Command& command)
{
    if (!command.prep.empty())
        Bench::Shell(command.prep);
    const pid_t pid = Bench::Spawn(command.argv);
    Bench::PeakMemory peak(pid);
    int status = 0;
    rusage usage{};
    for (;;) {
        peak.Sample();
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        usleep(5000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command.argv[0] + " failed in the memory run");
    std::string childName;
    const long childKb = peak.LargestDescendantKb(&childName);
    // wait4 reports the larger of the process and its waited-for children.
    std::cout << "mem_self_kb=" << peak.RootKb() << " mem_child_kb=" << childKb << " mem_child_name=" << childName
              << " mem_wait4_kb=" << usage.ru_maxrss << std::endl;
}

}  // namespace

int main(int argc, char* argv[])
{
    int runs = 3;
    bool memory = false;
    Command a;
    Command b;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (option == "--mem")
            memory = true;
        else if (i + 1 < argc && option == "--runs")
            runs = std::atoi(argv[++i]);
        else if (i + 1 < argc && option == "--prep-a")
            a.prep = argv[++i];
        else if (i + 1 < argc && option == "--prep-b")
            b.prep = argv[++i];
        else {
            std::cerr << "bench_pair: unknown option " << option << std::endl;
            return 2;
        }
    }
    Command* current = &a;
    for (++i; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && current == &a)
            current = &b;
        else
            current->argv.push_back(argv[i]);
    }
    if (a.argv.empty() || b.argv.empty() || runs < 1) {
        std::cerr << "usage: bench_pair [--runs N] [--prep-a CMD] [--prep-b CMD] [--mem] -- A... -- B..." << std::endl;
        return 2;
    }
    try {
        std::vector<double> timesA, timesB, ratios;
        for (int run = 0; run < runs; ++run) {
            double ta = 0, tb = 0;
            if (run % 2 == 0) {
                ta = TimeOnce(a);
                tb = TimeOnce(b);
            } else {
                tb = TimeOnce(b);
                ta = TimeOnce(a);
            }
            timesA.push_back(ta);
            timesB.push_back(tb);
            ratios.push_back(ta / tb);
            std::cerr << "  run " << run + 1 << ": A " << Bench::Fixed(ta) << " ms, B " << Bench::Fixed(tb)
                      << " ms" << std::endl;
        }
        std::cout << "a_ms=" << Bench::Fixed(Bench::Median(timesA)) << " b_ms=" << Bench::Fixed(Bench::Median(timesB))
                  << " ratio=" << Bench::Fixed(Bench::Median(ratios)) << " runs=" << runs << std::endl;
        if (memory)
            MeasureMemory(a);
    } catch (const std::exception& e) {
        std::cerr << "bench_pair: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
