#pragma once

#include <optional>
#include <string>

namespace SetupApp {

// Percent-escapes `text` (UTF-8) for use in a URL: control characters, space,
// < > # % " { } | \ ^ [ ] ` and every non-ASCII byte become "%XX" (upper-case
// hex); letters, digits and the other ASCII punctuation stay as they are.
std::string EscapeUrlText(const std::string& text);

// Decodes percent escapes; "+" stays "+". std::nullopt for a malformed escape,
// an escaped NUL, or a result that is not UTF-8.
std::optional<std::string> UnescapeUrlText(const std::string& text);

// The query component of a URL, still escaped: the text after the first "?"
// and before any "#". std::nullopt when the URL has no "?" (an empty query is "").
std::optional<std::string> UrlQuery(const std::string& url);

// The absolute, scheme-normalised form of `url` (as a web view would show it
// as its current address); the text itself when it does not parse as a URL.
std::string AbsoluteUrlString(const std::string& url);

}  // namespace SetupApp
