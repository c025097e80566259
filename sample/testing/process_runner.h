#pragma once

#include <map>
#include <string>
#include <vector>

namespace SampleTesting {

struct ProcessResult {
  int exitCode = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with exactly these arguments, no shell in between.
// The child gets this process's environment with `env` laid over it (an
// empty value still sets the variable), runs in `workDir` when one is given,
// and reads nothing on standard input.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& workDir = std::string());

// Child-side helpers shared with the site launcher; both run before exec.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& env);
std::vector<char*> CStrings(std::vector<std::string>& strings);

}  // namespace SampleTesting
