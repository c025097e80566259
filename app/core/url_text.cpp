#include "app/core/url_text.h"

#include <glib.h>

#include <memory>

namespace SetupApp {

namespace {

// GLib escapes everything but letters, digits, "-._~" and the characters
// listed here: the ASCII punctuation that may stand in a URL as it is.
constexpr const char* kUrlCharsKept = "!$&'()*+,/:;=?@";

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

struct GUriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

}  // namespace

std::string EscapeUrlText(const std::string& text)
{
    // Escaped byte by byte, so text holding NUL bytes keeps them (as %00).
    std::string result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        GString escaped(g_uri_escape_string(text.substr(start, end - start).c_str(), kUrlCharsKept, FALSE));
        result += escaped.get();
        if (end == text.size())
            break;
        result += "%00";
        start = end + 1;
    }
    return result;
}

std::optional<std::string> UnescapeUrlText(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    // NULL for a "%" without two hex digits and for an escaped NUL.
    GString decoded(g_uri_unescape_string(text.c_str(), nullptr));
    if (!decoded || !g_utf8_validate(decoded.get(), -1, nullptr))
        return std::nullopt;
    return std::string(decoded.get());
}

std::optional<std::string> UrlQuery(const std::string& url)
{
    const std::string beforeFragment = url.substr(0, url.find('#'));
    const std::size_t mark = beforeFragment.find('?');
    if (mark == std::string::npos)
        return std::nullopt;
    return beforeFragment.substr(mark + 1);
}

std::string AbsoluteUrlString(const std::string& url)
{
    const GUriFlags flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);
    std::unique_ptr<GUri, GUriDeleter> parsed(g_uri_parse(url.c_str(), flags, nullptr));
    if (!parsed)
        return url;
    GString text(g_uri_to_string(parsed.get()));
    return text.get();
}

}  // namespace SetupApp
