#include "support/sample_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <Poco/File.h>
#include <Poco/Path.h>

namespace SampleTests {

TempDir::TempDir() {
  std::string pattern = Poco::Path::temp() + "sample_test_XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  try {
    Poco::File(path_).remove(true);
  } catch (...) {
    // A leftover temporary directory must not fail the test run.
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

SampleTesting::ProcessResult RunTool(const std::string& tool, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/env", tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return SampleTesting::RunProcess(argv);
}

void UnpackProduct(const std::string& archive, const std::string& dir) {
  const auto result = RunTool("tar", {"-xzf", archive, "-C", dir});
  if (result.exitCode != 0) throw std::runtime_error("tar failed: " + result.err);
}

std::vector<std::vector<std::string>> ReadInstallerLog(const std::string& path) {
  const std::string content = ReadFile(path);
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find('\0', start);
    if (end == std::string::npos) throw std::runtime_error("installer log: unterminated item");
    items.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::vector<std::string>> records;
  for (std::size_t i = 0; i < items.size();) {
    const std::size_t count = std::stoul(items[i]);
    if (count == 0 || i + 1 + count > items.size()) {
      throw std::runtime_error("installer log: bad record length");
    }
    records.emplace_back(items.begin() + static_cast<long>(i) + 1,
                         items.begin() + static_cast<long>(i + 1 + count));
    i += 1 + count;
  }
  return records;
}

}  // namespace SampleTests
