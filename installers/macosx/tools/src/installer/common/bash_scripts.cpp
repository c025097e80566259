/*
 * Builds bash script texts that download a file, unpack an archive, load or unload a launchd
 * service and send a GET request, and runs such texts through system(). Caller values enter a
 * script only as single-quoted assignments or arguments. The download script maps curl's exit code
 * and the HTTP status onto its own exit code.
 */
#include "installer/common/bash_scripts.h"

#include <cstdlib>

namespace Platforms {
namespace MacOsX {
namespace Installer {
namespace {

const char* const SHEBANG = "#!/bin/bash\n";

// True when the HTTP code is neither 0 nor 200.
const char* const UNACCEPTED_HTTP_CODE = "$HTTP_CODE -ne 0 && $HTTP_CODE -ne 200";

}  // namespace

std::string QuoteShellWord(const std::string& value)
{
    std::string word = "'";
    for (const char c : value) {
        if (c == '\'') {
            // A quote cannot appear inside single quotes, so each one closes the word, adds an
            // escaped quote and opens a new word.
            word += "'\\''";
        } else {
            word += c;
        }
    }
    word += "'";
    return word;
}

// "--" ends curl's options, so a URL that starts with a dash stays a URL.
std::string BashScriptFromUrlToFile(const std::string& url, const std::string& filePath, bool createDirs)
{
    std::string script = SHEBANG;
    script += "FILE_URL=" + QuoteShellWord(url) + "\n";
    script += "FILE_PATH=" + QuoteShellWord(filePath) + "\n";
    // --write-out prints only the status code and --silent keeps progress text out of the captured
    // value.
    script += "HTTP_CODE=$(curl --fail --silent --write-out %{http_code}";
    if (createDirs) {
        script += " --create-dirs";
    }
    script += " --output \"$FILE_PATH\" -- \"$FILE_URL\")\n";
    script += "CURL_CODE=$?\n";
    script += "echo Curl result: $CURL_CODE\n";
    script += "echo Http result: $HTTP_CODE\n";
    // curl code 22 is the --fail HTTP error; then a status other than 0 or 200 becomes the exit
    // code, otherwise curl's code does. Exit codes are taken modulo 256, so status 404 reaches the
    // caller as 148.
    script += "if [ $CURL_CODE -ne 0 ]\n";
    script += "then\n";
    script += "  if [ $CURL_CODE -eq 22 ]\n";
    script += "  then\n";
    script += std::string("    if [[ ") + UNACCEPTED_HTTP_CODE + " ]]\n";
    script += "    then\n";
    script += "      exit $HTTP_CODE;\n";
    script += "    fi\n";
    script += "  fi\n";
    script += "  exit $CURL_CODE;\n";
    script += "fi\n";
    script += std::string("if [[ ") + UNACCEPTED_HTTP_CODE + " ]]\n";
    script += "then\n";
    script += "  exit $HTTP_CODE;\n";
    script += "fi\n";
    // curl succeeded but reported no status; exit -1 reaches the caller as 255.
    script += "if [ $HTTP_CODE -eq 0 ]\n";
    script += "then\n";
    script += "  exit -1;\n";
    script += "fi\n";
    script += "exit 0;\n";
    return script;
}

std::string BashScriptUnpackFile(const std::string& archivePath, const std::string& targetDir, bool createTargetDir)
{
    std::string script = SHEBANG;
    script += "ARCH_FILE=" + QuoteShellWord(archivePath) + "\n";
    script += "TARGET_DIR=" + QuoteShellWord(targetDir) + "\n";
    if (createTargetDir) {
        script += "mkdir -p \"$TARGET_DIR\"\n";
    }
    // -z reads a gzip archive; TARGET_DIR must already exist unless createTargetDir added the
    // mkdir.
    script += "tar -xz -C \"$TARGET_DIR\" -f \"$ARCH_FILE\"\n";
    return script;
}

std::string BashScriptLoadService(const std::string& plistPath)
{
    return SHEBANG + std::string("launchctl load -w ") + QuoteShellWord(plistPath) + "\n";
}

std::string BashScriptUnloadService(const std::string& plistPath)
{
    return SHEBANG + std::string("launchctl unload -w ") + QuoteShellWord(plistPath) + "\n";
}

std::string BashScriptSendGetRequest(const std::string& url)
{
    return SHEBANG + std::string("curl -- ") + QuoteShellWord(url) + "\n";
}

int RunBashScript(const std::string& script)
{
    if (script.find('\0') != std::string::npos) {
        return -1;
    }
    return std::system(("/bin/bash -c " + QuoteShellWord(script)).c_str());
}

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
