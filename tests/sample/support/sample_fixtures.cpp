/*
 * Runs programs found on PATH without a shell and unpacks a product archive with tar, throwing on
 * failure with tar's error output in the message.
 */
#include "support/sample_fixtures.h"

#include <stdexcept>

namespace SampleTests {

SampleTesting::ProcessResult RunTool(const std::string& tool, const std::vector<std::string>& args) {
  // Starting the command with /usr/bin/env makes env search PATH for the tool, so the caller
  // passes a bare name such as "tar" or "curl".
  std::vector<std::string> argv{"/usr/bin/env", tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return SampleTesting::RunProcess(argv);
}

void UnpackProduct(const std::string& archive, const std::string& dir) {
  const auto result = RunTool("tar", {"-xzf", archive, "-C", dir});
  if (result.exitCode != 0) throw std::runtime_error("tar failed: " + result.err);
}

}  // namespace SampleTests
