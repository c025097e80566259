// The packed sample product: what the site serves, what the archive unpacks
// to, and what the configuration template gives setuptool.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

#include <Poco/AutoPtr.h>
#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>
#include <Poco/Util/XMLConfiguration.h>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include "sample_site_process.h"
#include "support/sample_fixtures.h"

namespace {

using SampleTesting::SampleProductDir;
using SampleTests::ReadFile;
using SampleTests::RunTool;
using SampleTests::TempDir;

// Each of these must sit at the archive's top level, and its Label must equal its file name
// without ".plist".
const char* const PLIST_NAMES[] = {
    "com.tavrelin.qev.mon_service.plist",
    "com.tavrelin.qev.mon_update_service.plist",
    "com.tavrelin.qev.diagnostics_reporter.plist",
};

// Returns the Label string, or a marker text in angle brackets when the root is not a dictionary
// or the Label is missing or not a string, so a failed comparison shows why.
std::string PlistLabel(const std::string& path) {
  const std::string xml = ReadFile(path);
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  // The tree is freed on every return path. unique_ptr skips the deleter when parsing left `root`
  // null.
  std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return "<not a dictionary>";
  plist_t label = plist_dict_get_item(root, "Label");
  if (!label || plist_get_node_type(label) != PLIST_STRING) return "<no Label>";
  char* text = nullptr;
  plist_get_string_val(label, &text);
  const std::string result = text ? text : "";
  // The copy that plist_get_string_val hands out is released after its text is copied into
  // `result`.
  std::free(text);
  return result;
}

TEST(SampleProductTest, SiteServesTheBuiltFilesByteForByte) {
  SampleTesting::SampleSiteProcess site;
  TempDir temp;
  // With --fail, an HTTP error makes curl exit non-zero. The non-empty check keeps two empty files
  // from passing as equal.
  for (const std::string name : {"archive.mac.tar.gz", "config.mac.xml"}) {
    SCOPED_TRACE(name);
    const std::string saved = temp / name;
    const auto curl = RunTool("curl", {"--silent", "--show-error", "--fail", "--output", saved,
                                       site.Url("/product/" + name)});
    ASSERT_EQ(curl.exitCode, 0) << curl.err;
    const std::string built = ReadFile(SampleProductDir() + "/" + name);
    EXPECT_FALSE(built.empty());
    EXPECT_EQ(ReadFile(saved), built);
  }
}

TEST(SampleProductTest, ArchiveUnpacksIntoAProductRoot) {
  TempDir root;
  SampleTests::UnpackProduct(SampleProductDir() + "/archive.mac.tar.gz", root.Path());

  // Exactly the product's entries at the top, no wrapping directory.
  std::set<std::string> entries;
  // DirectoryIterator lists only the top level, so a single wrapping folder would show up as one
  // unexpected entry.
  for (Poco::DirectoryIterator it(root.Path()), end; it != end; ++it) entries.insert(it.name());
  std::set<std::string> expected{"qev", "remote_installer"};
  expected.insert(std::begin(PLIST_NAMES), std::end(PLIST_NAMES));
  EXPECT_EQ(entries, expected);

  EXPECT_TRUE(Poco::File(root / "qev").isDirectory());
  const std::string installer = root / "remote_installer";
  ASSERT_TRUE(Poco::File(installer).isFile());
  struct stat info {};
  ASSERT_EQ(::stat(installer.c_str(), &info), 0);
  // Executable for everyone, so it does not depend on who unpacks it.
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  for (const std::string name : PLIST_NAMES) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Poco::File(root / name).isFile());
    EXPECT_EQ(PlistLabel(root / name), name.substr(0, name.size() - std::string(".plist").size()));
  }
}

// Substitutes as setuptool does before it reads keeping_fs_entries.
TEST(SampleProductTest, TemplateNamesTheAgentAndTheFilesToKeep) {
  std::string text = ReadFile(SampleProductDir() + "/config.mac.xml");
  const std::pair<std::string, std::string> vars[] = {
      {"$AGENT_ID$", "A1"}, {"$AGENT_VERSION$", "1.0.2256.4430"}, {"$MONITOR_DIR$", "/opt/p/qev"}};
  for (const auto& [name, value] : vars) {
    // The search resumes after the inserted value, so a value containing a variable's name is not
    // substituted again. For example, "$AGENT_ID$" (10 characters) becomes "A1" and the next
    // search starts 2 characters on.
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), value);
      at += value.size();
    }
  }
  // A remaining "$" means the template uses a variable beyond the three replaced above.
  ASSERT_EQ(text.find('$'), std::string::npos) << "a variable setuptool does not know";

  std::istringstream in(text);
  Poco::AutoPtr<Poco::Util::XMLConfiguration> config(new Poco::Util::XMLConfiguration(in));
  EXPECT_EQ(config->getString("client_info.agentId"), "A1");
  EXPECT_EQ(config->getString("client_info.version"), "1.0.2256.4430");

  std::vector<std::string> keys;
  // keys() lists the child names under keeping_fs_entries, and each child's value is a path. The
  // set makes their order and repeats irrelevant. The paths come from $MONITOR_DIR$ having become
  // /opt/p/qev.
  config->keys("keeping_fs_entries", keys);
  std::set<std::string> kept;
  for (const auto& key : keys) kept.insert(config->getString("keeping_fs_entries." + key));
  EXPECT_EQ(kept, (std::set<std::string>{"/opt/p/qev/config.xml", "/opt/p/qev/user.conf"}));
}

}  // namespace
