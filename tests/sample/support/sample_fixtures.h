#pragma once

#include <string>
#include <vector>

#include "process_runner.h"

namespace SampleTests {

// A fresh directory below the system temporary directory, removed with all
// its content by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// A program found on PATH, run without a shell.
SampleTesting::ProcessResult RunTool(const std::string& tool, const std::vector<std::string>& args);

// Unpacks the product archive into dir the way setuptool does (tar -xz -C).
void UnpackProduct(const std::string& archive, const std::string& dir);

// The records remote_installer appended to its QEV_SAMPLE_INSTALLER_LOG file,
// each the argument vector of one run, argv[0] first.
std::vector<std::vector<std::string>> ReadInstallerLog(const std::string& path);

}  // namespace SampleTests
