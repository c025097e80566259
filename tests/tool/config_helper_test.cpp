/*
 * Tests Cfg::ConfigHelper, which reads values from a Poco configuration under a root path, and the
 * XML configuration factories. Keys are joined to the root path unless FullPathTrait marks them as
 * full. A read returns the value, returns a default for a missing key, or throws Common::Error
 * whose description names the full path and then carries the cause after a dashed separator. A
 * node's children are read into a vector, keeping order and repeats, or into a set.
 * GetObjectAnyWay returns a given fallback set when the read fails. Failures come from malformed
 * XML, a value that expands to itself, and a configuration whose reads throw.
 */
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Util/MapConfiguration.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/exception.h"
#include "config/config_helper.h"
#include "config/xml/xml_config.h"
#include "tool/support/scratch_dir.h"

namespace {

using Cfg::ConfigHelper;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using FullPath = ConfigHelper::FullPathTrait;
using Strings = std::vector<std::string>;
using StringSet = std::set<std::string>;

// Source names for the file field of the expected descriptions.
const char* const HELPER_SOURCE = "config/src/config/config_helper";
const char* const XML_SOURCE = "config/src/config/xml/xml_config";

// client_info has one value and one empty value. keeping_fs_entries mixes entry and other
// children, with one repeat and one empty text. no_children has text but no child elements.
const char* const CONFIG_XML = R"(<config>
  <client_info>
    <agentId>AG-1</agentId>
    <empty></empty>
  </client_info>
  <keeping_fs_entries>
    <entry>/b</entry>
    <entry>/a</entry>
    <other>/c</other>
    <entry>/a</entry>
    <entry></entry>
  </keeping_fs_entries>
  <no_children>text only</no_children>
</config>)";

std::string Describe(const std::string& message, const char* source, const char* func, int line)
{
    // Builds the expected description with the same formatter the code under test uses, so only
    // the message and position fields need stating.
    return Exception::FormatErrorDescription(message, source, func, line);
}

// A configuration whose every read fails, as a broken backend would.
class FailingConfiguration : public Poco::Util::AbstractConfiguration {
protected:
    // getRaw and enumerate throw Poco::IOException, so Has, GetString and list reads all hit a
    // backend failure. setRaw does nothing, since no test writes.
    bool getRaw(const std::string&, std::string&) const override { throw Poco::IOException("backend down"); }
    void setRaw(const std::string&, const std::string&) override {}
    void enumerate(const std::string&, Keys&) const override { throw Poco::IOException("backend down"); }
};

class ConfigHelperTest : public ::testing::Test {
protected:
    // Each test parses CONFIG_XML afresh into a new configuration held by AutoPtr.
    Poco::AutoPtr<Poco::Util::AbstractConfiguration> config = Cfg::Xml::CreateXmlConfigFromString(CONFIG_XML);
};

TEST_F(ConfigHelperTest, PrefixesKeysWithTheRootPath)
{
    const ConfigHelper unrooted(*config, "");
    const ConfigHelper rooted(*config, "client_info");

    // The helper refers to the configuration it was given, not a copy, as the matching address
    // shows.
    EXPECT_EQ(&unrooted.GetConfig(), config.get());
    EXPECT_EQ("", unrooted.GetRootPath());
    EXPECT_EQ("client_info", rooted.GetRootPath());
    EXPECT_EQ("client_info.agentId", unrooted.GetFullPath("client_info.agentId"));
    EXPECT_EQ("client_info.agentId", rooted.GetFullPath("agentId"));

    EXPECT_EQ("AG-1", unrooted.GetString("client_info.agentId"));
    EXPECT_EQ("AG-1", rooted.GetString("agentId"));
    EXPECT_EQ("AG-1", rooted.GetObject<std::string>("agentId"));
    // FullPath takes the key as given and ignores the root.
    EXPECT_EQ("AG-1", rooted.GetString("client_info.agentId", FullPath()));
    EXPECT_TRUE(rooted.Has("agentId"));
    EXPECT_TRUE(rooted.Has("client_info.agentId", FullPath()));
    EXPECT_FALSE(rooted.Has("client_info.agentId"));  // would be client_info.client_info.agentId
}

TEST_F(ConfigHelperTest, DefaultsOnlyForMissingValues)
{
    const ConfigHelper rooted(*config, "client_info");
    EXPECT_EQ("AG-1", rooted.GetString("agentId", "fallback"));
    EXPECT_EQ("fallback", rooted.GetString("missing", "fallback"));
    // The empty element is present, so its empty text wins over the default.
    EXPECT_EQ("", rooted.GetString("empty", "fallback"));
    EXPECT_EQ("fallback", rooted.GetString("client_info.missing", "fallback", FullPath()));
}

TEST_F(ConfigHelperTest, MissingStringFailsNamingTheFullPath)
{
    const ConfigHelper rooted(*config, "client_info");
    try {
        rooted.GetString("nope");
        FAIL() << "no error";
    } catch (const Common::Error& e) {
        const std::string text = e.what();
        // The message names the joined path client_info.nope, not the bare key passed in.
        EXPECT_THAT(text, StartsWith(Describe("Failed to get string from config (path = 'client_info.nope').",
                                              HELPER_SOURCE, "GetString", 56)));
        EXPECT_THAT(text, HasSubstr("------------------------"));  // the configuration's own error follows
    }
}

TEST_F(ConfigHelperTest, ListKeepsDocumentOrderRepeatsAndEmptyTexts)
{
    const ConfigHelper helper(*config, "");
    Strings list{"old"};
    // The vector's old content is replaced, not appended to. The text of other is included, so
    // children are read whatever their element name.
    helper.GetObject("keeping_fs_entries", FullPath(), list);
    EXPECT_THAT(list, ElementsAre("/b", "/a", "/c", "/a", ""));

    StringSet set{"old"};
    helper.GetObject("keeping_fs_entries", FullPath(), set);
    // The set drops the repeated /a and sorts its values, which puts the empty text first.
    EXPECT_THAT(set, ElementsAre("", "/a", "/b", "/c"));
}

TEST_F(ConfigHelperTest, ListOfMissingNodeFailsAndKeepsOutput)
{
    // FullPath makes the helper ignore its root, so the message names only client_info.missing.
    const ConfigHelper helper(*config, "ignored.root");
    const std::string expected = Describe("No 'client_info.missing' node in config.", HELPER_SOURCE, "GetObject", 146);

    Strings list{"old"};
    // The Common::Error handler comes first, so the test fails if the missing node is reported as
    // a Common::Error.
    try {
        helper.GetObject("client_info.missing", FullPath(), list);
        FAIL() << "no error";
    } catch (const Common::Error&) {
        FAIL() << "a missing node is a plain runtime error, not a rethrown one";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(expected, e.what());
    }
    // The output keeps its old content when the read fails.
    EXPECT_THAT(list, ElementsAre("old"));

    StringSet set{"old"};
    EXPECT_THROW(helper.GetObject("client_info.missing", FullPath(), set), std::runtime_error);
    EXPECT_THAT(set, ElementsAre("old"));
}

TEST_F(ConfigHelperTest, AnyWayFallsBackOnlyWhenNodeIsMissing)
{
    const ConfigHelper helper(*config, "");
    const StringSet fallback{"default"};
    EXPECT_THAT(helper.GetObjectAnyWay("missing", fallback, FullPath()), ElementsAre("default"));
    // no_children exists, so there is no fallback; it has no child elements, so the set is empty.
    EXPECT_THAT(helper.GetObjectAnyWay("no_children", fallback, FullPath()), ::testing::IsEmpty());
    EXPECT_THAT(helper.GetObjectAnyWay("keeping_fs_entries", fallback, FullPath()), ElementsAre("", "/a", "/b", "/c"));
}

TEST(ConfigHelperFailureTest, BackendFailuresNameThePath)
{
    // AutoPtr takes the new object, so the configuration is released when failing goes out of
    // scope.
    Poco::AutoPtr<FailingConfiguration> failing(new FailingConfiguration);
    const ConfigHelper helper(*failing, "root");

    try {
        // Has wraps the backend's IOException in Common::Error with its own message, and the
        // backend's text follows it.
        helper.Has("key");
        FAIL() << "no error";
    } catch (const Common::Error& e) {
        EXPECT_THAT(e.what(), StartsWith(Describe("Failed to check existence of a value (path = 'root.key').",
                                                  HELPER_SOURCE, "Has", 37)));
        EXPECT_THAT(e.what(), HasSubstr("backend down"));
    }
    try {
        helper.GetString("key");
        FAIL() << "no error";
    } catch (const Common::Error& e) {
        EXPECT_THAT(e.what(), StartsWith(Describe("Failed to get string from config (path = 'root.key').",
                                                  HELPER_SOURCE, "GetString", 56)));
    }
    // A default covers only a missing value, not a backend failure.
    EXPECT_THROW(helper.GetString("key", "fallback"), Common::Error);

    const StringSet fallback{"default"};
    // GetObjectAnyWay instead catches the failure and returns the fallback.
    EXPECT_THAT(helper.GetObjectAnyWay("root.key", fallback, FullPath()), ElementsAre("default"));
}

TEST(ConfigHelperFailureTest, UnreadableChildFailsTheListWithItsPath)
{
    // A child whose value expands to itself cannot be read; the list names that child.
    Poco::AutoPtr<Poco::Util::AbstractConfiguration> config =
        Cfg::Xml::CreateXmlConfigFromString("<c><list><a>1</a><b>${list.b}</b></list></c>");
    const ConfigHelper helper(*config, "");
    Strings list{"old"};
    try {
        // a reads fine and b fails, yet the output stays unchanged, so a partly read list never
        // reaches it.
        helper.GetObject("list", FullPath(), list);
        FAIL() << "no error";
    } catch (const Common::Error& e) {
        // The error comes from GetString and names the child path list.b, not the list node.
        EXPECT_THAT(e.what(), StartsWith(Describe("Failed to get string from config (path = 'list.b').",
                                                  HELPER_SOURCE, "GetString", 56)));
    }
    EXPECT_THAT(list, ElementsAre("old"));
    EXPECT_THAT(helper.GetObjectAnyWay("list", StringSet{"default"}, FullPath()), ElementsAre("default"));
}

TEST(XmlConfigTest, FileAndStringFactoriesParseAtOnce)
{
    QevTest::ScratchDir scratch;
    const std::string path = scratch.WriteFile("config.xml", CONFIG_XML);
    // Both factories read the file when called: rewriting it afterwards does not change their
    // values.
    Poco::AutoPtr<Poco::Util::AbstractConfiguration> fromFile = Cfg::Xml::CreateXmlConfigFromFile(path);
    Poco::AutoPtr<Poco::Util::AbstractConfiguration> viaAlias = Cfg::Xml::CreateXmlConfig(path);
    scratch.WriteFile("config.xml", "<config><client_info><agentId>changed</agentId></client_info></config>");

    EXPECT_EQ("AG-1", ConfigHelper(*fromFile, "").GetString("client_info.agentId"));
    EXPECT_EQ("AG-1", ConfigHelper(*viaAlias, "").GetString("client_info.agentId"));
}

TEST(XmlConfigTest, FailuresCarryTheFixedDescriptions)
{
    QevTest::ScratchDir scratch;
    const std::string missing = scratch.PathOf("missing.xml");
    const std::string broken = scratch.WriteFile("broken.xml", "<config><a></config>");
    // A missing file and a malformed one give the same message.
    const std::string fileMessage = "Failed to create xml config from the '" + missing + "' file.";
    const std::string brokenMessage = "Failed to create xml config from the '" + broken + "' file.";

    struct Case {
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        {[&] { Cfg::Xml::CreateXmlConfigFromFile(missing); },
         Describe(fileMessage, XML_SOURCE, "CreateXmlConfigFromFile", 27)},
        {[&] { Cfg::Xml::CreateXmlConfig(missing); }, Describe(fileMessage, XML_SOURCE, "CreateXmlConfigFromFile", 27)},
        {[&] { Cfg::Xml::CreateXmlConfigFromFile(broken); },
         Describe(brokenMessage, XML_SOURCE, "CreateXmlConfigFromFile", 27)},
        {[] { Cfg::Xml::CreateXmlConfigFromString("<config><a></config>"); },
         Describe("Failed to create xml config from string.", XML_SOURCE, "CreateXmlConfigFromString", 43)},
        {[] { Cfg::Xml::CreateXmlConfigFromString(""); },
         Describe("Failed to create xml config from string.", XML_SOURCE, "CreateXmlConfigFromString", 43)},
    };
    // Each case must throw a Common::Error whose description starts with the fixed message and
    // carries the parser's cause after the separator. An empty string fails the same way as
    // malformed XML.
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.expected;
        } catch (const Common::Error& e) {
            EXPECT_THAT(e.what(), StartsWith(c.expected));
            EXPECT_THAT(e.what(), HasSubstr("------------------------"));
        }
    }
}

}  // namespace
