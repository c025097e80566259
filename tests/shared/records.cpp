#include "shared/records.h"

#include <filesystem>
#include <stdexcept>

#include "shared/files.h"

namespace QevTest {

std::vector<std::string> SplitNulTerminated(const std::string& text)
{
    std::vector<std::string> words;
    // Empty text gives no words; "a\0b" throws because "b" has no terminating NUL.
    for (std::string::size_type start = 0; start < text.size();) {
        const std::string::size_type end = text.find('\0', start);
        if (end == std::string::npos)
            throw std::runtime_error("record: unterminated word");
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::vector<std::vector<std::string>> ReadCountedRecords(const std::string& path)
{
    std::vector<std::vector<std::string>> records;
    if (!std::filesystem::exists(path))
        return records;
    const std::vector<std::string> words = SplitNulTerminated(ReadFile(path));
    for (std::size_t i = 0; i < words.size();) {
        // Example: the words "2","x","y","1","z" give the records [x,y] and [z]. A count that is
        // not a number makes stoul throw.
        const std::size_t count = std::stoul(words[i]);
        // The right side is the number of words after the count and cannot go below zero because i
        // < size, so the comparison cannot wrap.
        if (count > words.size() - i - 1)
            throw std::runtime_error("short record in " + path);
        const auto first = words.begin() + static_cast<std::ptrdiff_t>(i + 1);
        records.emplace_back(first, first + static_cast<std::ptrdiff_t>(count));
        i += 1 + count;
    }
    return records;
}

std::vector<std::vector<std::string>> RecordedInstallerRuns(const std::string& logPath)
{
    std::vector<std::vector<std::string>> runs = ReadCountedRecords(logPath);
    for (const auto& run : runs) {
        // Every run records at least its argv[0].
        if (run.empty())
            throw std::runtime_error("empty record in " + logPath);
    }
    return runs;
}

std::string RecorderScript(const std::string& recordPath)
{
    // Independent of the quoting under test: the record lives in a plain temp path.
    if (recordPath.find('\'') != std::string::npos)
        throw std::invalid_argument("record path must not hold a single quote");
    // The path is single-quoted for bash, which is why a single quote inside it is refused above.
    const std::string record = "'" + recordPath + "'";
    // printf repeats its format for every argument, ending each word with NUL; writing to .part
    // and then mv means a reader sees either no record or the whole one.
    return "#!/bin/bash\n"
           "printf '%s\\0' \"$0\" \"$@\" > " + record + ".part\n"
           "mv " + record + ".part " + record + "\n";
}

std::vector<std::string> ReadRecord(const std::string& recordPath)
{
    if (!std::filesystem::exists(recordPath))
        return {};
    return SplitNulTerminated(ReadFile(recordPath));
}

}  // namespace QevTest
