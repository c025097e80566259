#pragma once

#include <string>
#include <vector>

namespace QevTest {

// Record files written by stand-in programs: words, each ended by a NUL byte.

// The NUL-terminated words of `text`; throws on an unterminated last word.
std::vector<std::string> SplitNulTerminated(const std::string& text);

// Records that each start with their word count, oldest first. No file, no records.
std::vector<std::vector<std::string>> ReadCountedRecords(const std::string& path);

// The runs recorded by the sample remote_installer in its QEV_SAMPLE_INSTALLER_LOG
// file, oldest first; each run is argv[0] followed by every argument. No file, no runs.
std::vector<std::vector<std::string>> RecordedInstallerRuns(const std::string& logPath);

// A bash script that records its own path and each argument into `recordPath`,
// renamed into place once complete, so WaitForFile() sees only whole records.
std::string RecorderScript(const std::string& recordPath);
// The words of a RecorderScript() record. No file, no words.
std::vector<std::string> ReadRecord(const std::string& recordPath);

}  // namespace QevTest
