/*
 * Small helpers for checking what the app logged, sent and drew: alert log lines, URL unescaping,
 * uppercase UUIDs, and the share of a screenshot in one colour.
 */
#include "support/expectations.h"

#include <Poco/URI.h>

#include <regex>

#include "process_runner.h"

namespace AppLinuxTest {

std::string AlertLogLine(const std::string& title, const std::string& message)
{
    // Newlines become spaces, so "failed.\nFailed" is expected as "failed. Failed" on one log
    // line.
    std::string line = "setupapp: " + title + ": " + message;
    for (char& c : line) {
        if (c == '\n')
            c = ' ';
    }
    return line;
}

std::string Unescape(const std::string& text)
{
    std::string decoded;
    Poco::URI::decode(text, decoded);
    return decoded;
}

bool IsUpperUuid(const std::string& text)
{
    static const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    return std::regex_match(text, uuid);
}

double ColorShare(const std::string& pngPath, const std::string& color)
{
    // Pixels within 3% of the colour turn white and all others black; the grey mean is the share,
    // so 30% covered gives 0.3.
    const SampleTesting::ProcessResult result = SampleTesting::RunProcess(
        {"/usr/bin/convert", pngPath, "-fuzz", "3%", "-fill", "black", "+opaque", color, "-fill", "white",
         "-opaque", color, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"});
    // -1 on failure, which no share threshold accepts.
    if (result.exitCode != 0)
        return -1;
    return std::stod(result.out);
}

}  // namespace AppLinuxTest
