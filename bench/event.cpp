// One report event as setuptool sends it (the URL event report with its real
// bash + curl transport) beside one bare `bash -c "curl -s URL"` to the same
// listener and URL, alternating, timed in this process.
//
//   bench_event RUNS REPORT_URL
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer/common/report_factories.h"
#include "reports/default_report.h"
#include "support.h"

using Platforms::Installer::Reports::DefaultReport;

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_event RUNS REPORT_URL\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::string reportUrl = argv[2];
    // The process log and curl's answers go to standard output: keep them out
    // of the results, which go to the original standard output.
    std::FILE* results = fdopen(dup(1), "w");
    std::freopen("/dev/null", "w", stdout);

    const std::string pid = "bench-pid", agentId = "bench-agent", action = "install";
    const std::string text = "Loading product archive...";
    auto report = Platforms::MacOsX::Installer::CreateDefaultReport(reportUrl, pid, agentId, action);
    const std::string url = DefaultReport::MakeBaseUrl(reportUrl, pid, agentId, action) +
                            "&event=progress&percents=20&text=" + DefaultReport::EncodeForUrl(text);
    const std::string quoted = "'" + url + "'";  // the URL holds no single quote

    std::vector<double> events, bare, ratios;
    auto event = [&] {
        const double start = Bench::NowMs();
        report->Progress(20, text);
        return Bench::NowMs() - start;
    };
    auto curl = [&] {
        const double start = Bench::NowMs();
        const int status = Bench::Wait(Bench::Spawn({"/bin/bash", "-c", "curl -s " + quoted}));
        if (status != 0)
            std::fprintf(stderr, "bench_event: curl exited with %d\n", status);
        return Bench::NowMs() - start;
    };
    for (int run = 0; run < runs; ++run) {
        double te = 0, tc = 0;
        if (run % 2 == 0) {
            te = event();
            tc = curl();
        } else {
            tc = curl();
            te = event();
        }
        events.push_back(te);
        bare.push_back(tc);
        ratios.push_back(te / tc);
    }
    std::fprintf(results, "a_ms=%s b_ms=%s ratio=%s runs=%d\n", Bench::Fixed(Bench::Median(events), 3).c_str(),
                 Bench::Fixed(Bench::Median(bare), 3).c_str(), Bench::Fixed(Bench::Median(ratios)).c_str(), runs);
    std::fclose(results);
    return 0;
}
