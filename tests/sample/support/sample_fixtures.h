#pragma once

#include <string>
#include <vector>

#include "process_runner.h"
#include "shared/files.h"
#include "shared/records.h"

namespace SampleTests {

using QevTest::ReadFile;
using QevTest::RecordedInstallerRuns;
using QevTest::TempDir;
using QevTest::WriteFile;

// A program found on PATH, run without a shell.
SampleTesting::ProcessResult RunTool(const std::string& tool, const std::vector<std::string>& args);

// Unpacks the product archive into dir the way setuptool does (tar -xz -C).
void UnpackProduct(const std::string& archive, const std::string& dir);

}  // namespace SampleTests
