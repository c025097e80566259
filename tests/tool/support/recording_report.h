/*
 * A test double for the installer Report interface. Each callback is turned into one text line in
 * the public `calls` vector, in call order, so that tests can compare or search the sequence.
 */
#pragma once

#include <string>
#include <vector>

#include "reports/report.h"

namespace QevTest {

// Records every call as one readable line, e.g. "Progress(40, Unpacking)" or "LogWarning(disk low)".
class RecordingReport : public Platforms::Installer::Reports::Report {
public:
    void Started() override { calls.push_back("Started()"); }
    void Completed() override { calls.push_back("Completed()"); }
    void Failed(const std::string& reason) override { calls.push_back("Failed(" + reason + ")"); }
    void Cancelled() override { calls.push_back("Cancelled()"); }
    void Progress(unsigned int percents, const std::string& text) override
    {
        calls.push_back("Progress(" + std::to_string(percents) + ", " + text + ")");
    }
    void Log(LogLevel level, const std::string& text) override
    {
        // Levels 0 to 2 index the names. A level of 3 or more shows as "?", which keeps the index
        // inside the array.
        static const char* const names[] = {"Info", "Warning", "Error", "?"};
        calls.push_back(std::string("Log(") + names[level < 3 ? level : 3] + ", " + text + ")");
    }
    void LogInfo(const std::string& text) override { calls.push_back("LogInfo(" + text + ")"); }
    void LogWarning(const std::string& text) override { calls.push_back("LogWarning(" + text + ")"); }
    void LogError(const std::string& text) override { calls.push_back("LogError(" + text + ")"); }

    std::vector<std::string> calls;
};

}  // namespace QevTest
