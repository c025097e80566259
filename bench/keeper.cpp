// The files keeper's store and restore for a given number of kept files, in a
// private temporary directory: per count, the median time of each over the runs.
//
//   bench_keeper WORK_DIR RUNS COUNT...
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/File.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "installer/common/report_factories.h"
#include "installer/local/fs_items_keeper.h"
#include "support.h"

using Platforms::MacOsX::Installer::Local::FsItemsKeeper;

namespace {

// Kept files as a product holds them: a few folders, small files.
std::vector<std::string> MakeItems(const std::string& productDir, int count)
{
    std::vector<std::string> items;
    const std::string block(4096, 'k');
    for (int i = 0; i < count; ++i) {
        const std::string dir = productDir + "/qev/data" + std::to_string(i % 10);
        Poco::File(dir).createDirectories();
        items.push_back(dir + "/kept" + std::to_string(i) + ".conf");
        std::ofstream(items.back()) << block;
    }
    return items;
}

// CPU time of this process (user + system), ms: the keeper's own work, apart
// from the time it waits for the disk.
double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Times `work`: wall-clock and CPU ms.
template <typename Work>
void Time(Work work, std::vector<double>& wall, std::vector<double>& cpu)
{
    const double start = Bench::NowMs(), startCpu = CpuMs();
    work();
    wall.push_back(Bench::NowMs() - start);
    cpu.push_back(CpuMs() - startCpu);
}

std::string PerFile(const std::vector<double>& ms, int count)
{
    return Bench::Fixed(Bench::Median(ms) * 1000 / count, 1);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_keeper WORK_DIR RUNS COUNT...\n");
        return 2;
    }
    const std::string work = argv[1];
    const int runs = std::atoi(argv[2]);
    const std::string tempDir = work + "/tmp";
    const std::string productDir = work + "/product";
    Poco::File(tempDir).createDirectories();
    // The keeper's copies go to the system temporary directory, which Poco takes from TMPDIR.
    setenv("TMPDIR", tempDir.c_str(), 1);

    std::FILE* results = fdopen(dup(1), "w");
    std::freopen("/dev/null", "w", stdout);  // the process log
    auto report = Platforms::MacOsX::Installer::CreateLocalLogsReport();

    for (int a = 3; a < argc; ++a) {
        const int count = std::atoi(argv[a]);
        std::vector<double> stores, restores, storesCpu, restoresCpu;
        for (int run = 0; run < runs; ++run) {
            const std::vector<std::string> items = MakeItems(productDir, count);
            FsItemsKeeper keeper(*report);
            for (const std::string& item : items)
                keeper.AddItemPath(item);
            Time([&] { keeper.StoreItems(); }, stores, storesCpu);
            // The old product goes; the new one comes without the kept files.
            Poco::File(productDir).remove(true);
            Time([&] { keeper.RestoreItems(); }, restores, restoresCpu);
            for (const std::string& item : items) {
                struct stat status;
                if (::stat(item.c_str(), &status) != 0 || status.st_size != 4096) {
                    std::fprintf(stderr, "bench_keeper: %s was not restored\n", item.c_str());
                    return 1;
                }
            }
            Poco::File(productDir).remove(true);
        }
        std::fprintf(results,
                     "files=%d store_ms=%s restore_ms=%s store_us_per_file=%s restore_us_per_file=%s "
                     "store_cpu_us_per_file=%s restore_cpu_us_per_file=%s\n",
                     count, Bench::Fixed(Bench::Median(stores)).c_str(), Bench::Fixed(Bench::Median(restores)).c_str(),
                     PerFile(stores, count).c_str(), PerFile(restores, count).c_str(),
                     PerFile(storesCpu, count).c_str(), PerFile(restoresCpu, count).c_str());
        std::fflush(results);
    }
    return 0;
}
