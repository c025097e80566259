/*
 * Shares one sample site process across a test suite. It is created before the first test,
 * destroyed after the last, and reset through its control endpoint before each test. Also unpacks
 * the sample product archive with tar and extracts progress lines and the failure reason from the
 * site's recorded events.
 */
#include "tool/support/sample_product.h"

#include <stdexcept>

#include <Poco/File.h>

#include "process_runner.h"

namespace QevTest {

std::unique_ptr<SampleTesting::SampleSiteProcess> SampleSiteTest::site_;

void SampleSiteTest::SetUpTestSuite()
{
    site_ = std::make_unique<SampleTesting::SampleSiteProcess>();
}

void SampleSiteTest::TearDownTestSuite()
{
    site_.reset();
}

void SampleSiteTest::SetUp()
{
    // site_ is set by SetUpTestSuite, which gtest runs before any test's SetUp.
    site_->Control("/control/reset");
}

void UnpackSampleProduct(const std::string& dir)
{
    Poco::File(dir).createDirectories();
    const std::string archive = SampleTesting::SampleProductDir() + "/archive.mac.tar.gz";
    const SampleTesting::ProcessResult tar =
        SampleTesting::RunProcess({"/usr/bin/env", "tar", "-xzf", archive, "-C", dir});
    if (tar.exitCode != 0) {
        throw std::runtime_error("cannot unpack " + archive + ": " + tar.err);
    }
}

std::vector<std::string> ProgressEvents(const Json::Value& events)
{
    std::vector<std::string> progress;
    for (const Json::Value& event : events) {
        const Json::Value& params = event["params"];
        if (params["event"].asString() == "progress") {
            progress.push_back(params["percents"].asString() + " " + params["text"].asString());
        }
    }
    return progress;
}

std::string FailReason(const Json::Value& events)
{
    for (const Json::Value& event : events) {
        const Json::Value& params = event["params"];
        if (params["event"].asString() == "finished" && params["result"].asString() == "failed") {
            return params["failReason"].asString();
        }
    }
    return std::string();
}

std::string LineFrom(const std::string& output, const std::string& marker)
{
    // rfind picks the last occurrence, so output "x=1\nx=2\n" with marker "x=" gives "x=2".
    const std::string::size_type start = output.rfind(marker);
    if (start == std::string::npos) {
        return std::string();
    }
    // When the marker's line has no trailing line feed, find returns npos, and substr then takes
    // everything up to the end of the output.
    return output.substr(start, output.find('\n', start) - start);
}

}  // namespace QevTest
