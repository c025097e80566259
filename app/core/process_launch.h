#pragma once

#include <string>
#include <vector>

namespace SetupApp {

// `word` as one POSIX shell word: single-quoted, with each single quote
// written as '\'' so that nothing inside is interpreted.
std::string QuoteShellWord(const std::string& word);

// The words quoted one by one and joined with single spaces.
std::string QuoteShellWords(const std::vector<std::string>& words);

// Runs `commandLine` with the system shell and waits for the shell.
// AppError(InvalidArgument) "ExecuteScript: Invalid argument." for a null text;
// AppError(Generic) "Failed to execute script.\nScript = <line>\nError = <status>"
// when the shell's wait status is not zero.
void ExecuteScript(const char* commandLine);

// Starts `path` as a new process with no arguments but its path and an empty
// environment, and returns at once. Reports nothing; if the program cannot be
// started, the started process ends with status 0.
void RunProcess(const char* path);

}  // namespace SetupApp
