/*
 * Parses the "Kind(text)" lines written by RecordingReport back into their texts. Calls can be
 * selected by one kind, or by all four log kinds together.
 */
#include "tool/support/report_texts.h"

namespace QevTest {

namespace {

// The text of `call` when it is a call of `kind`; false otherwise.
bool TextOf(const std::string& call, const std::string& kind, std::string& text)
{
    const std::string head = kind + "(";
    // The head includes "(", so kind "Log" matches "Log(Info, x)" but not "LogInfo(x)".
    if (call.compare(0, head.size(), head) != 0 || call.empty() || call.back() != ')') {
        return false;
    }
    text = call.substr(head.size(), call.size() - head.size() - 1);
    if (kind == "Log") {
        // Strips the level and ", " from a Log call, so "Log(Warning, disk low)" yields "disk
        // low".
        text.erase(0, text.find(", ") + 2);
    }
    return true;
}

}  // namespace

std::vector<std::string> TextsOf(const RecordingReport& report, const std::string& kind)
{
    std::vector<std::string> texts;
    std::string text;
    for (const auto& call : report.calls) {
        if (TextOf(call, kind, text)) {
            texts.push_back(text);
        }
    }
    return texts;
}

std::vector<std::string> LogTextsOf(const RecordingReport& report)
{
    std::vector<std::string> texts;
    std::string text;
    for (const auto& call : report.calls) {
        // The heads differ, so at most one kind can match; break makes each call count once.
        for (const char* kind : {"Log", "LogInfo", "LogWarning", "LogError"}) {
            if (TextOf(call, kind, text)) {
                texts.push_back(text);
                break;
            }
        }
    }
    return texts;
}

std::string Dump(const RecordingReport& report)
{
    std::string dump;
    for (const auto& call : report.calls) {
        dump += call + "\n";
    }
    return dump;
}

}  // namespace QevTest
