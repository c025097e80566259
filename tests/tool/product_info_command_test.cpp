// The print_installed_product_info command of the real setuptool, with the sample product.
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/value.h>

#include <memory>

#include <Poco/File.h>
#include <Poco/Path.h>

#include "process_runner.h"
#include "shared/files.h"
#include "shared/records.h"
#include "tool/support/child_process.h"
#include "tool/support/sample_product.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Runs = std::vector<std::vector<std::string>>;

// The marker that starts the tool's own product-info line when no prefix is given. It is also
// handed on to the product's installer as print_info_prefix.
const std::string DEFAULT_PREFIX = "Installed product info {";
// What the app passes: its marker, then the brace that opens the JSON object.
const std::string APP_MARKER = "Install info {";

// The JSON object that follows the marker on the product-info line.
Json::Value ParseInfo(const std::string& line, const std::string& marker)
{
    // The marker has to start the line. Parsing then begins right after the marker's length.
    EXPECT_EQ(0u, line.find(marker)) << line;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Worked: with the prefix APP_MARKER + "{", dropping the marker leaves "{ \"dir\":... }". The
    // added brace then opens the object.
    const std::string json = line.substr(marker.size());
    Json::Value value;
    std::string errors;
    // On a parse error the errors and the line are printed, but the function still returns
    // whatever value was read.
    EXPECT_TRUE(reader->parse(json.data(), json.data() + json.size(), &value, &errors)) << errors << "\n" << line;
    return value;
}

// Runs the real setuptool as a child process in a fresh temporary directory, always with the same
// agentId and pid arguments.
class ProductInfoCommand : public ::testing::Test {
protected:
    // Extra arguments follow the fixed ones. env is taken by value so the log variable can be
    // added to it. QEV_SAMPLE_INSTALLER_LOG sends the sample installer's record of its runs to a
    // file under the temporary directory.
    SampleTesting::ProcessResult PrintInfo(const std::vector<std::string>& extra,
                                           std::map<std::string, std::string> env = {})
    {
        std::vector<std::string> argv = {QevTest::SetupToolPath(), "command=print_installed_product_info",
                                         "agentId=A-1", "pid=P-1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        env["QEV_SAMPLE_INSTALLER_LOG"] = InstallerLog();
        return SampleTesting::RunProcess(argv, env, temp_.Path());
    }

    std::string InstallerLog() const { return temp_ / "installer.log"; }
    // Reads back each recorded installer run as one argument vector.
    Runs InstallerRuns() const { return QevTest::RecordedInstallerRuns(InstallerLog()); }

    QevTest::TempDir temp_;
};

// In none of these cases is there a product installer to launch. So the tool itself reports
// "installed":0, reaches 100% progress and exits with 0.
TEST_F(ProductInfoCommand, WithoutProductToolSaysNotInstalled)
{
    struct Case {
        std::string name;
        std::string targetDir;  // relative to the temporary directory, the working directory of the run
        std::string lookedFor;  // the last thing looked for, which is not there
    };
    Poco::File(temp_ / "empty").createDirectories();
    QevTest::WriteFile(temp_ / "plain", "data");
    const std::vector<Case> cases = {
        {"missing directory", temp_ / "missing", "'" + temp_ / "missing" + "' dir is not found."},
        {"plain file", temp_ / "plain", "'" + temp_ / "plain/remote_installer" + "' file is not found."},
        {"directory without installer", temp_ / "empty",
         "'" + temp_ / "empty/remote_installer" + "' file is not found."},
        {"relative path", "empty", "'" + temp_ / "empty/remote_installer" + "' file is not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleTesting::ProcessResult result = PrintInfo({"targetDir=" + c.targetDir});
        ASSERT_EQ(0, result.exitCode) << result.out << result.err;
        // A relative targetDir is expected back resolved against the temporary directory, which is
        // the run's working directory.
        const std::string dir = c.targetDir[0] == '/' ? c.targetDir : temp_ / c.targetDir;
        EXPECT_THAT(result.out, HasSubstr("i :     The " + c.lookedFor + "\n"
                                          "i :     " + DEFAULT_PREFIX + " \"dir\":\"" + dir +
                                          "\", \"installed\":0 }\n"
                                          "i :     Report::Progress: [100%] Done.\n"));
        EXPECT_THAT(result.out, HasSubstr("Check if '" + dir + "' dir exists.\n"));
    }
    // No case may launch an installer, so the record of runs stays empty.
    EXPECT_TRUE(InstallerRuns().empty());
}

// The prefix and suffix are placed verbatim around the fields, each separated from them by one
// space.
TEST_F(ProductInfoCommand, PrefixAndSuffixFrameTheLine)
{
    const std::string dir = temp_ / "missing";
    SampleTesting::ProcessResult result =
        PrintInfo({"targetDir=" + dir, "print_info_prefix=" + APP_MARKER + "{", "print_info_suffix=}"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    const std::string line = QevTest::LineFrom(result.out, APP_MARKER);
    EXPECT_EQ(APP_MARKER + "{ \"dir\":\"" + dir + "\", \"installed\":0 }", line);
    const Json::Value info = ParseInfo(line, APP_MARKER);
    EXPECT_EQ(dir, info["dir"].asString());
    EXPECT_EQ(0, info["installed"].asInt());

    // An empty prefix leaves the line starting with its separating space.
    result = PrintInfo({"targetDir=" + dir, "print_info_prefix=", "print_info_suffix=]"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    // After "i : " come four indent spaces, then the single space that would follow a prefix.
    EXPECT_THAT(result.out, HasSubstr("\ni :      \"dir\":\"" + dir + "\", \"installed\":0 ]\n"));
}

// Directory names holding quotes, backslashes, control characters and non-ASCII bytes must still
// give JSON that parses and decodes back to the same path.
TEST_F(ProductInfoCommand, DirectoryNamesThatNeedEscapingStillGiveReadableJson)
{
    for (const std::string name : {"say \"hi\"", "back\\slash", "tab\there", "line\nbreak", "\x01\x1f ctl",
                                   "caf\xc3\xa9 'q' /"}) {
        SCOPED_TRACE(name);
        const std::string dir = temp_ / name;
        Poco::File(dir).createDirectories();
        const SampleTesting::ProcessResult result = PrintInfo(
            {"targetDir=" + dir, "print_info_prefix=" + APP_MARKER + "{", "print_info_suffix=}"});
        ASSERT_EQ(0, result.exitCode) << result.err;
        const Json::Value info = ParseInfo(QevTest::LineFrom(result.out, APP_MARKER), APP_MARKER);
        // A trailing "/" is the directory form that the tool writes.
        EXPECT_EQ(Poco::Path(dir).absolute().toString(), info["dir"].asString());
        EXPECT_EQ(0, info["installed"].asInt());
    }
}

TEST_F(ProductInfoCommand, InstalledProductAnswersForItself)
{
    const std::string dir = temp_ / "product";
    QevTest::UnpackSampleProduct(dir);

    // Relative on the command line; the installer is told the absolute directory.
    const SampleTesting::ProcessResult result = PrintInfo({"targetDir=product"});

    ASSERT_EQ(0, result.exitCode) << result.out << result.err;
    // The installer receives the absolute target directory, an empty reportUrl, the default prefix
    // and "}" as suffix. pid and agentId come before agentId's usual place, reversing the order in
    // which they were given.
    const std::vector<std::string> handOver = {dir + "/remote_installer", "command=print_installed_product_info",
                                               "pid=P-1", "agentId=A-1", "reportUrl=", "targetDir=" + dir,
                                               "print_info_prefix=" + DEFAULT_PREFIX, "print_info_suffix=}"};
    EXPECT_EQ(Runs{handOver}, InstallerRuns());
    // The launch command is logged with every argument in single quotes.
    EXPECT_THAT(result.out, HasSubstr("i :     Launch command: '" + dir +
                                      "/remote_installer' 'command=print_installed_product_info' 'pid=P-1' "
                                      "'agentId=A-1' 'reportUrl=' 'targetDir=" + dir + "' 'print_info_prefix=" +
                                      DEFAULT_PREFIX + "' 'print_info_suffix=}'\n"));
    // The product's own line, written by the installer straight to standard output.
    EXPECT_THAT(result.out, HasSubstr("\n" + DEFAULT_PREFIX + " \"dir\":\"" + dir +
                                      "\", \"installed\":1, \"version\":\"2.4.1\" }\n"));
    // Once the product has answered, the tool prints no not-installed line of its own.
    EXPECT_THAT(result.out, Not(HasSubstr("\"installed\":0")));
    EXPECT_THAT(result.out, HasSubstr("Report::Progress: [100%] Done.\n"));
}

// QEV_SAMPLE_INSTALLER_FAIL makes the sample installer fail for this command. The tool then exits
// with 255, reports the launch error on standard error, and prints neither "Done." nor any product
// info.
TEST_F(ProductInfoCommand, FailingInstallerFailsWithoutDone)
{
    QevTest::UnpackSampleProduct(temp_ / "product");
    const SampleTesting::ProcessResult result =
        PrintInfo({"targetDir=" + temp_ / "product"}, {{"QEV_SAMPLE_INSTALLER_FAIL", "print_installed_product_info"}});
    EXPECT_EQ(255, result.exitCode);
    EXPECT_THAT(result.err, HasSubstr("descr : Failed to launch command (error = 256).\nCommand: '"));
    EXPECT_THAT(result.out, Not(HasSubstr("Done.")));
    EXPECT_THAT(result.out, Not(HasSubstr("\"installed\"")));
}

}  // namespace
