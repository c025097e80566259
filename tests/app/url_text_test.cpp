/*
 * Tests the URL text helpers: escaping and unescaping, extracting the query part, and normalising
 * an absolute URL. The escape test builds its own expected result for every byte value from
 * MustBeEscaped and HexEscape, so any byte handled differently fails with that byte named.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/core/url_text.h"

namespace SetupApp {
namespace {

// The characters a URL may not hold as they are, besides controls and non-ASCII.
bool MustBeEscaped(unsigned char c)
{
    // The c != 0 check is needed because strchr would match the terminating NUL when c is 0; NUL
    // is covered by c < 0x20 anyway.
    return c < 0x20 || c == 0x7f || c >= 0x80 || (c != 0 && std::strchr(" <>#%\"{}|\\^[]`", c) != nullptr);
}

std::string HexEscape(unsigned char c)
{
    const char* digits = "0123456789ABCDEF";
    return std::string("%") + digits[c >> 4] + digits[c & 0xf];
}

TEST(EscapeUrlText, EscapesExactlyTheCharactersAUrlMayNotHold)
{
    for (int byte = 0; byte < 256; ++byte) {
        const auto c = static_cast<unsigned char>(byte);
        const std::string expected = MustBeEscaped(c) ? HexEscape(c) : std::string(1, static_cast<char>(c));
        EXPECT_EQ(EscapeUrlText(std::string(1, static_cast<char>(c))), expected) << "byte " << byte;
    }
}

TEST(EscapeUrlText, EscapesWholeTextsAndEscapesThePercentOfAnEarlierPass)
{
    EXPECT_EQ(EscapeUrlText("http://h/p?a=1&b=x y;z,$!'()*+~"), "http://h/p?a=1&b=x%20y;z,$!'()*+~");
    EXPECT_EQ(EscapeUrlText("Mac OS 10.15 \xC3\xA9"), "Mac%20OS%2010.15%20%C3%A9");
    // Escaping twice escapes the first pass's percent signs: a space becomes %20, then %2520.
    EXPECT_EQ(EscapeUrlText(EscapeUrlText("a b%")), "a%2520b%2525");
    EXPECT_EQ(EscapeUrlText(std::string("a\0b", 3)), "a%00b");
    EXPECT_EQ(EscapeUrlText(""), "");
}

TEST(UnescapeUrlText, DecodesUtf8EscapesAndKeepsPlus)
{
    EXPECT_EQ(UnescapeUrlText("a%20b"), "a b");
    EXPECT_EQ(UnescapeUrlText("a+b"), "a+b");
    EXPECT_EQ(UnescapeUrlText("%C3%a9"), "\xC3\xA9");
    EXPECT_EQ(UnescapeUrlText("%2520"), "%20");
    EXPECT_EQ(UnescapeUrlText(""), "");
}

TEST(UnescapeUrlText, RejectsMalformedEscapesAndNonUtf8)
{
    // Truncated or non-hex escapes, sequences that are not valid UTF-8 and an escaped NUL all give
    // nullopt.
    for (const char* bad : {"%", "a%4", "%zz", "%G0", "x%-1", "%FF", "%C3", "%C3%28", "%00"})
        EXPECT_EQ(UnescapeUrlText(bad), std::nullopt) << bad;
    EXPECT_EQ(UnescapeUrlText("\xC3\x28"), std::nullopt);
}

TEST(UrlQuery, IsTheTextBetweenQuestionMarkAndFragment)
{
    EXPECT_EQ(UrlQuery("http://h/p?command=getstate&x=1#top"), "command=getstate&x=1");
    EXPECT_EQ(UrlQuery("http://h/p?a?b"), "a?b");
    EXPECT_EQ(UrlQuery("http://h/p?"), "");
    EXPECT_EQ(UrlQuery("http://h/p"), std::nullopt);
    // A '#' before any '?' means the URL has no query.
    EXPECT_EQ(UrlQuery("http://h/p#frag?x"), std::nullopt);
}

TEST(AbsoluteUrlString, NormalisesLikeAWebViewAddress)
{
    EXPECT_EQ(AbsoluteUrlString("http://127.0.0.1:8080"), "http://127.0.0.1:8080/");
    // The scheme is lower-cased and port 80 is dropped, while the escaped query is kept as it is.
    EXPECT_EQ(AbsoluteUrlString("HTTP://127.0.0.1:80/cb?pid=1&x=%20"), "http://127.0.0.1/cb?pid=1&x=%20");
    EXPECT_EQ(AbsoluteUrlString("http://127.0.0.1:8080/cb?a=b&"), "http://127.0.0.1:8080/cb?a=b&");
    EXPECT_EQ(AbsoluteUrlString("no url at all"), "no url at all");
}

}  // namespace
}  // namespace SetupApp
