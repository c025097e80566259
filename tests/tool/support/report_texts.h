#pragma once

#include <string>
#include <vector>

#include "tool/support/recording_report.h"

namespace QevTest {

// The texts of the recorded calls of one kind ("LogInfo", "LogWarning", "LogError",
// "Failed", "Progress", ...), in order. For "Log" the level is left out.
std::vector<std::string> TextsOf(const RecordingReport& report, const std::string& kind);
// Every log text (Log, LogInfo, LogWarning, LogError), in order.
std::vector<std::string> LogTextsOf(const RecordingReport& report);
// One call per line, for assertion messages.
std::string Dump(const RecordingReport& report);

}  // namespace QevTest
