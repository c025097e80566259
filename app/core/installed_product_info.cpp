/*
 * Asks the install tool, through a bash pipeline, whether the product is installed and at which
 * version, and hands the answer back through C-style out parameters. The tool is told to print its
 * info between a prefix and a suffix. grep keeps only lines of that shape, the text after the
 * prefix is parsed as JSON, and the installed and version fields are copied out. Every failure is
 * logged through the callback and turned into a return code instead of an exception.
 */
#include "app/core/installed_product_info.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <json/json.h>

#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <sstream>

#include "app/core/process_launch.h"

namespace SetupApp {

namespace {

const std::string kInfoPrefix = "Install info {";  // the JSON object starts right after it
const std::string kInfoSuffix = "}";
// Extended regex for grep: the braces are escaped to match literally, and the line must end in the
// suffix brace.
const std::string kInfoFilter = "Install info \\{.*\\}$";
const char* const kDefaultVersion = "unknown";

// The prefix handed to the tool ends in two braces, while the search below looks for kInfoPrefix,
// which ends in one, so the text after the match starts at the second brace. Each value is quoted,
// so paths holding spaces or quotes stay single words.
std::string ProductInfoCommandLine(const char* installToolPath, const char* agentId, const char* targetDir)
{
    // Every value is one shell word; grep -E is the same filter as egrep
    // without egrep's obsolescence warning on standard error.
    return QuoteShellWords({installToolPath,
                            "command=print_installed_product_info",
                            std::string("agentId=") + agentId,
                            std::string("targetDir=") + targetDir,
                            "print_info_prefix=" + kInfoPrefix + "{",
                            "print_info_suffix=" + kInfoSuffix}) +
           " | grep -E " + QuoteShellWord(kInfoFilter);
}

// Runs the line with /bin/bash -c, reads all it prints and waits for it.
int RunShellPipeline(const std::string& commandLine, std::string& output)
{
    Poco::Pipe outPipe;
    Poco::ProcessHandle handle =
        Poco::Process::launch("/bin/bash", {"-c", commandLine}, nullptr, &outPipe, nullptr);
    // All output is read before waiting, so the child never blocks on a full pipe while this side
    // waits for it to exit.
    Poco::PipeInputStream stream(outPipe);
    output.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    // bash reports a pipeline's status as its last command's, here grep's, so 1 means no matching
    // line came out.
    return handle.wait();
}

bool ParseJson(const std::string& text, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["failIfExtra"] = false;  // the rest of the output after the object is ignored
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Returns false on malformed text; the parse errors are collected and discarded.
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

}  // namespace

int GetInstalledProductInfo(const char* installToolPath,
                            const char* agentId,
                            const char* targetDir,
                            int* installed,
                            char* installedVersion,
                            std::size_t installedVersionBufSize,
                            const LogFunction& log)
{
    // installedVersion may be null; the other pointers are required. On every failure *installed
    // is left unchanged.
    if (!installToolPath || !agentId || !targetDir || !installed) {
        log("GetInstalledProductInfo: Invalid argument.");
        return -1;
    }
    try {
        std::string output;
        const int status = RunShellPipeline(ProductInfoCommandLine(installToolPath, agentId, targetDir), output);
        if (status != 0) {
            log("GetInstalledProductInfo: Command failed (code = " + std::to_string(status) + ").");
            return status;
        }

        const std::size_t marker = output.find(kInfoPrefix);
        if (marker == std::string::npos) {
            log("GetInstalledProductInfo: infoPrefix is not found.");
            return -1;
        }
        const std::string json = output.substr(marker + kInfoPrefix.size());

        Json::Value root;
        if (!ParseJson(json, root)) {
            log("GetInstalledProductInfo: Failed to parse json ('" + json + "').");
            return -1;
        }
        // No installed key counts as not installed; the version buffer is then left as the caller
        // had it.
        if (!root.isMember("installed")) {
            *installed = 0;
            return 0;
        }
        // asInt on a value that cannot convert throws, which ends in the -1 below.
        const int value = root["installed"].asInt();
        if (!installedVersion || installedVersionBufSize == 0) {
            *installed = value;
            return 0;
        }
        const std::string version = root.isMember("version") ? root["version"].asString() : kDefaultVersion;
        // The copy needs room for the terminating null: with a 32-byte buffer, 31 characters fit
        // and 32 fail.
        if (version.size() >= installedVersionBufSize) {
            log("GetInstalledProductInfo: installedVersionBufSize is too small.");
            return -1;
        }
        std::memcpy(installedVersion, version.c_str(), version.size() + 1);
        *installed = value;
        return 0;
    } catch (const std::exception& e) {
        log(std::string("GetInstalledProductInfo: Exception: ") + e.what());
    } catch (...) {
        log("GetInstalledProductInfo: Unknown exception.");
    }
    return -1;
}

}  // namespace SetupApp
