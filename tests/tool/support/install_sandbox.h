#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "process_runner.h"
#include "shared/files.h"
#include "tool/support/scratch_dir.h"

namespace QevTest {

// What a run of setuptool against the sample site gets to itself: a scratch directory
// for products and packages, and a private temporary directory that the tool is told
// to use (TMPDIR), so that anything it leaves there can be seen.
class InstallSandbox {
public:
    InstallSandbox();

    // For products and packages: <scratch>/<relative>.
    const ScratchDir& Scratch() const { return scratch_; }
    std::string PathOf(const std::string& relative) const { return scratch_.PathOf(relative); }
    const std::string& TmpDir() const { return tmp_.Path(); }
    // The names left in the private temporary directory, sorted.
    std::vector<std::string> TmpEntries() const;
    // TMPDIR, the sample installer's record file, and `extra` over them.
    std::map<std::string, std::string> Env(const std::map<std::string, std::string>& extra = {}) const;
    // The runs of the sample remote_installer so far, oldest first.
    std::vector<std::vector<std::string>> InstallerRuns() const;

    // Runs the tool at `tool` with `args`, waiting for it, in the scratch directory.
    SampleTesting::ProcessResult Run(const std::string& tool, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env = {}) const;

private:
    ScratchDir scratch_;
    TempDir tmp_;
};

// A program started in a process group of its own, its output going to a file.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::string& workDir, const std::string& outputPath);
    // Kills what is left of the group.
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // SIGKILL to every process of the group, as a crash or a power cut would end them.
    void KillGroup();
    // The exit status, or 128 + the signal that ended it.
    int Wait();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Polls `condition` until it holds; false when it still does not after about a minute.
bool WaitUntil(const std::function<bool()>& condition);

// The report events other than log lines: "started", "progress <percents> <text>",
// "finished success", "finished failed".
std::vector<std::string> LifecycleEvents(const Json::Value& events);
// The texts of the log events of one level ("info", "warning", "error"), in order.
std::vector<std::string> LogTexts(const Json::Value& events, const std::string& level);
// Item path -> path of its copy, from the keeper's warnings about the copies it leaves behind.
std::map<std::string, std::string> KeptCopies(const Json::Value& events);
// The distinct values of one parameter over all events.
std::vector<std::string> DistinctParams(const Json::Value& events, const std::string& name);

// A product archive like the sample's, with `extraFile` (relative) holding `content` added.
void PackProductArchive(const std::string& archivePath, const std::string& extraFile, const std::string& content);

}  // namespace QevTest
