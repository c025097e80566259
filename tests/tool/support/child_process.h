#pragma once

#include <map>
#include <string>
#include <vector>

namespace QevTest {

struct ProcessResult {
    int exitStatus = -1;  // as the parent sees it: 0..255
    std::string out;
    std::string err;
};

// Runs a program with the given arguments (no shell), waits, and captures both output streams.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extraEnv = {});

// QEV_BIN_DIR + "/setuptool"
std::string SetupToolPath();

}  // namespace QevTest
