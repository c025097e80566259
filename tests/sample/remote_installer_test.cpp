// remote_installer, unpacked from the built archive into a directory whose
// name is as hostile as the argument values it is given.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/File.h>
#include <Poco/Util/XMLConfiguration.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include "process_runner.h"
#include "sample_site_process.h"
#include "support/sample_fixtures.h"

namespace {

using SampleTesting::ProcessResult;
using SampleTests::ReadFile;
using SampleTests::RecordedInstallerRuns;
using SampleTests::TempDir;
using SampleTests::WriteFile;

// Each command substitution, if anything evaluated it, would leave a "pwned"
// file in the working directory.
const std::string HOSTILE =
    "a b \"dq\" 'sq' $HOME $(touch pwned) `touch pwned` ;touch pwned; & | > < * ? \\ "
    "&amp; $AGENT_VERSION$ $MONITOR_DIR$\nsecond line\ttab";

// Each test gets fresh base_ and work_ folders. SetUp unpacks the built product into root_, whose
// name is hostile, and places the configuration template beside it. work_ is where the installer
// runs, so a command substitution evaluated from HOSTILE would leave "pwned" there.
class RemoteInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // root_ has to exist before the archive can be unpacked into it.
    Poco::File(root_).createDirectories();
    SampleTests::UnpackProduct(SampleTesting::SampleProductDir() + "/archive.mac.tar.gz", root_);
    // setuptool downloads the template next to the unpacked archive.
    WriteFile(root_ + "/config.mac.xml",
              ReadFile(SampleTesting::SampleProductDir() + "/config.mac.xml"));
  }

  // Words are passed as separate argv items with no shell in between. `env` is taken by value. The
  // log path is always overridden, while emplace sets the fail hook to "" only when the caller
  // gave none.
  ProcessResult Run(const std::vector<std::string>& words,
                    std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv{Installer()};
    argv.insert(argv.end(), words.begin(), words.end());
    env["QEV_SAMPLE_INSTALLER_LOG"] = LogPath();
    env.emplace("QEV_SAMPLE_INSTALLER_FAIL", "");
    return SampleTesting::RunProcess(argv, env, work_.Path());
  }

  // HOSTILE goes into pid and reportUrl on every install; only the agent id varies.
  std::vector<std::string> InstallWords(const std::string& agentId) const {
    return {"command=install", "pid=" + HOSTILE, "agentId=" + agentId,
            "configTemplatePath=" + root_ + "/config.mac.xml", "reportUrl=" + HOSTILE};
  }

  // The file is re-read on each call, so every check sees what the last run wrote. AutoPtr takes
  // ownership of the new object.
  Poco::AutoPtr<Poco::Util::XMLConfiguration> LoadConfig() const {
    std::istringstream in(ReadFile(ConfigXml()));
    return new Poco::Util::XMLConfiguration(in);
  }

  std::string Installer() const { return root_ + "/remote_installer"; }
  std::string ConfigXml() const { return root_ + "/qev/config.xml"; }
  std::string UserConf() const { return root_ + "/qev/user.conf"; }
  std::string LogPath() const { return work_ / "installer.log"; }
  bool SomethingRan() const { return Poco::File(work_ / "pwned").exists(); }

  // base_ is declared before root_, whose initializer reads it. Members are built in declaration
  // order, so moving root_ above base_ would read an unbuilt base_.
  TempDir base_;
  TempDir work_;
  // Quotes of both kinds, a dollar, a back-quote and a line break in the path.
  const std::string root_ = base_ / "product \"dq\" 'sq' $HOME `x`\nline";
};

TEST_F(RemoteInstallerTest, InstallWritesTheAgentIdExactlyAsGiven) {
  // The log must record argv exactly as passed. The agent id must round-trip through XML. dataDir
  // must come from the actual install folder, hostile characters included. user.conf must be
  // created.
  const ProcessResult result = Run(InstallWords(HOSTILE));
  ASSERT_EQ(result.exitCode, 0) << result.err;

  std::vector<std::string> expected{Installer()};
  const auto words = InstallWords(HOSTILE);
  expected.insert(expected.end(), words.begin(), words.end());
  EXPECT_EQ(RecordedInstallerRuns(LogPath()), std::vector<std::vector<std::string>>{expected});

  const auto config = LoadConfig();
  EXPECT_EQ(config->getString("client_info.agentId"), HOSTILE);
  EXPECT_EQ(config->getString("client_info.version"), "2.4.1");
  EXPECT_EQ(config->getString("monitor.dataDir"), root_ + "/qev/data");
  EXPECT_TRUE(Poco::File(UserConf()).isFile());
  EXPECT_FALSE(SomethingRan());
}

TEST_F(RemoteInstallerTest, ReinstallRewritesTheConfigAndKeepsUserSettings) {
  ASSERT_EQ(Run(InstallWords("first")).exitCode, 0);
  // user.conf is written between the installs; the reinstall must replace the agent id and leave
  // this content byte for byte.
  WriteFile(UserConf(), "interval=5\n");

  const ProcessResult result = Run(InstallWords("second"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(LoadConfig()->getString("client_info.agentId"), "second");
  EXPECT_EQ(ReadFile(UserConf()), "interval=5\n");
}

TEST_F(RemoteInstallerTest, InstallFailsWithoutWhatItNeeds) {
  const std::string templatePath = "configTemplatePath=" + root_ + "/config.mac.xml";
  // Each case must fail with a non-zero exit and a stderr message, without writing config.xml.
  // "a\x01" "b" is split into two literals because a hex escape would otherwise also swallow the
  // hex digit "b".
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"template missing",
       {"command=install", "agentId=A1", "configTemplatePath=" + root_ + "/absent.xml"}},
      {"no agentId word", {"command=install", templatePath}},
      {"no template word", {"command=install", "agentId=A1"}},
      {"agent id not storable in XML", {"command=install", "agentId=a\x01" "b", templatePath}},
  };
  for (const auto& [name, words] : cases) {
    SCOPED_TRACE(name);
    const ProcessResult result = Run(words);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_FALSE(result.err.empty());
    EXPECT_FALSE(Poco::File(ConfigXml()).exists());
  }
}

TEST_F(RemoteInstallerTest, UninstallRemovesTheConfigAndLeavesTheDirectory) {
  ASSERT_EQ(Run(InstallWords("A1")).exitCode, 0);
  const ProcessResult result =
      Run({"command=uninstall", "pid=" + HOSTILE, "agentId=" + HOSTILE, "reportUrl="});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(Poco::File(ConfigXml()).exists());
  EXPECT_TRUE(Poco::File(UserConf()).exists());
  EXPECT_TRUE(Poco::File(Installer()).canExecute());
  // Index 0 of a record is the installer path and 1 the command word, so index 2 is the pid word
  // as given.
  EXPECT_EQ(RecordedInstallerRuns(LogPath()).back().at(2), "pid=" + HOSTILE);
  EXPECT_FALSE(SomethingRan());
}

struct InfoCase {
  const char* name;
  std::vector<std::string> extraWords;  // prefix and suffix words, when given
  std::string prefix;                   // what the line must start with
  std::string suffix;                   // what the line must end with
  std::string targetDir;
};

// Default prefix "Installed product info {" and suffix "}" leave only the members in between. The
// test wraps them in braces itself and parses the result strictly. A target folder with control
// characters or quotes must therefore arrive JSON-escaped and still decode to the exact folder.
TEST_F(RemoteInstallerTest, ProductInfoIsOneLineOfJsonBetweenPrefixAndSuffix) {
  const std::vector<InfoCase> cases = {
      {"defaults", {}, "Installed product info {", "}", root_},
      {"as setupapp asks",
       {"print_info_prefix=Install info {{", "print_info_suffix=}"},
       "Install info {{", "}", "/Library/QEV"},
      {"empty prefix and suffix", {"print_info_prefix=", "print_info_suffix="}, "", "", "/opt/q"},
      {"hostile prefix and suffix",
       {"print_info_prefix=$(touch pwned) {", "print_info_suffix=} `touch pwned`"},
       "$(touch pwned) {", "} `touch pwned`", HOSTILE},
      {"control characters and UTF-8 in the directory",
       {},
       "Installed product info {",
       "}",
       std::string("/a\\b\"c\x01\x1f\x7f/\xc3\xa9\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words{"command=print_installed_product_info", "pid=p",
                                   "agentId=" + HOSTILE, "reportUrl=", "targetDir=" + c.targetDir};
    words.insert(words.end(), c.extraWords.begin(), c.extraWords.end());
    const ProcessResult result = Run(words);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string& out = result.out;
    // The first newline must be the final character, so output spanning two lines fails here.
    ASSERT_EQ(out.find('\n'), out.size() - 1) << "not exactly one line: " << out;
    const std::string line = out.substr(0, out.size() - 1);
    for (const char ch : line) {
      ASSERT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << "raw control character";
    }
    // Keeps the prefix and suffix from overlapping before the substr calls.
    ASSERT_GE(line.size(), c.prefix.size() + c.suffix.size());
    ASSERT_EQ(line.substr(0, c.prefix.size()), c.prefix);
    ASSERT_EQ(line.substr(line.size() - c.suffix.size()), c.suffix);

    // The members between prefix and suffix form one JSON object.
    const std::string members =
        line.substr(c.prefix.size(), line.size() - c.prefix.size() - c.suffix.size());
    Json::CharReaderBuilder builder;
    // Strict settings make comments, duplicate keys or trailing text fail the parse.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    Json::Value info;
    std::string errors;
    std::istringstream in("{" + members + "}");
    ASSERT_TRUE(Json::parseFromStream(builder, in, &info, &errors)) << errors << "\n" << line;
    EXPECT_EQ(info["dir"].asString(), c.targetDir);
    EXPECT_EQ(info["installed"], Json::Value(1));
    EXPECT_EQ(info["version"].asString(), "2.4.1");
    // Exactly three members: nothing beyond dir, installed and version.
    EXPECT_EQ(info.size(), 3u);
  }
  EXPECT_FALSE(SomethingRan());
}

// Usage errors must give exit code 2, empty stdout and a stderr message. None of the cases may
// create config.xml or evaluate the hostile command text.
TEST_F(RemoteInstallerTest, RefusesWhatItDoesNotUnderstand) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"unknown command", {"command=repair"}},
      {"hostile command", {"command=$(touch pwned)"}},
      {"no command", {"agentId=A1"}},
      {"word without a value", {"command=install", "agentId"}},
  };
  for (const auto& [name, words] : cases) {
    SCOPED_TRACE(name);
    const ProcessResult result = Run(words);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_FALSE(result.err.empty());
  }
  EXPECT_FALSE(Poco::File(ConfigXml()).exists());
  EXPECT_FALSE(SomethingRan());
}

// The fail hook names one command, for example "install" taken from "command=install". That run is
// logged, then exits 1 with no output. The configuration from the first install, agent id A1, must
// survive each run.
TEST_F(RemoteInstallerTest, FailHookFailsOnlyTheNamedCommandAfterLogging) {
  ASSERT_EQ(Run(InstallWords("A1")).exitCode, 0);
  const std::vector<std::vector<std::string>> runs = {
      InstallWords("B2"),
      {"command=uninstall", "pid=p", "agentId=A1", "reportUrl="},
      {"command=print_installed_product_info", "targetDir=" + root_},
  };
  for (const auto& words : runs) {
    const std::string command = words[0].substr(std::string("command=").size());
    SCOPED_TRACE(command);
    // Counting before the run lets the check below prove that exactly one new record was logged
    // even though the run failed.
    const std::size_t logged = RecordedInstallerRuns(LogPath()).size();

    const ProcessResult result = Run(words, {{"QEV_SAMPLE_INSTALLER_FAIL", command}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.empty());
    const auto records = RecordedInstallerRuns(LogPath());
    ASSERT_EQ(records.size(), logged + 1);
    EXPECT_EQ(records.back().at(1), words[0]);
    // Nothing was changed: the first install's configuration is still there.
    EXPECT_EQ(LoadConfig()->getString("client_info.agentId"), "A1");
  }
}

// setuptool runs the installer through the system shell with every item in
// single quotes; the values must come through that unchanged too.
TEST_F(RemoteInstallerTest, ValuesSurviveTheQuotedShellCommandLine) {
  // Wraps an item in single quotes and turns each ' into '\'' (close, escaped quote, reopen), so
  // "it's" becomes 'it'\''s'.
  const auto quote = [](const std::string& item) {
    std::string quoted = "'";
    for (const char ch : item) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
  };
  const auto words = InstallWords(HOSTILE);
  std::string line = quote(Installer());
  for (const auto& word : words) line += " " + quote(word);

  // Goes through /bin/sh -c with the environment Run would set. After the shell has undone the
  // quoting, the logged argv must equal the unquoted words.
  const ProcessResult result = SampleTesting::RunProcess(
      {"/bin/sh", "-c", line},
      {{"QEV_SAMPLE_INSTALLER_LOG", LogPath()}, {"QEV_SAMPLE_INSTALLER_FAIL", ""}}, work_.Path());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> expected{Installer()};
  expected.insert(expected.end(), words.begin(), words.end());
  EXPECT_EQ(RecordedInstallerRuns(LogPath()), std::vector<std::vector<std::string>>{expected});
  EXPECT_EQ(LoadConfig()->getString("client_info.agentId"), HOSTILE);
  EXPECT_FALSE(SomethingRan());
}

}  // namespace
