#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "sample_site_process.h"

namespace QevTest {

// One sample site for the whole suite; its events and faults are cleared before each test.
class SampleSiteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static SampleTesting::SampleSiteProcess& Site() { return *site_; }

private:
    static std::unique_ptr<SampleTesting::SampleSiteProcess> site_;
};

// Puts the sample product into `dir` (created with its parents) the way an
// installation leaves it: the packed archive unpacked there.
void UnpackSampleProduct(const std::string& dir);

// The progress events among the site's recorded report events, as "<percents> <text>".
std::vector<std::string> ProgressEvents(const Json::Value& events);
// The "failReason" of the run's failure event; empty when there is none.
std::string FailReason(const Json::Value& events);

// The text from `marker` to the end of the last output line that holds it (the logged
// arguments and command lines come before the answer); empty when no line does.
std::string LineFrom(const std::string& output, const std::string& marker);

}  // namespace QevTest
