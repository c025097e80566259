#pragma once

#include "shared/files.h"
#include "shared/records.h"

namespace SetupApp::Testing {

using QevTest::ReadFile;
using QevTest::ReadRecord;
using QevTest::RecorderScript;
using QevTest::TempDir;
using QevTest::WaitForFile;
using QevTest::WriteFile;
using QevTest::WriteScript;

}  // namespace SetupApp::Testing
