#pragma once

#include <string>

namespace Platforms {
namespace MacOsX {
namespace Installer {

// The builders only return script text; nothing runs here. Every value is
// written as one single-quoted shell word.
std::string BashScriptFromUrlToFile(const std::string& url, const std::string& filePath, bool createDirs);
std::string BashScriptUnpackFile(const std::string& archivePath, const std::string& targetDir, bool createTargetDir);
std::string BashScriptLoadService(const std::string& plistPath);
std::string BashScriptUnloadService(const std::string& plistPath);
std::string BashScriptSendGetRequest(const std::string& url);

// The value as one shell word that the shell takes literally: 'it'\''s'.
std::string QuoteShellWord(const std::string& value);

// Runs a script under bash through system() and returns what system() returned.
// system() starts /bin/sh, which need not understand bash syntax, so the whole
// script goes to bash as one quoted word. A script holding a NUL byte cannot be
// passed whole and is not run: the result is -1, as for a shell that cannot start.
int RunBashScript(const std::string& script);

}  // namespace Installer
}  // namespace MacOsX
}  // namespace Platforms
