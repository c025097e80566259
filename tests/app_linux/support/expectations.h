#pragma once

#include <string>

namespace AppLinuxTest {

// The app's log line for an alert it shows: "setupapp: <title>: <message>",
// line feeds of the message written as spaces.
std::string AlertLogLine(const std::string& title, const std::string& message);

// Percent-decodes once (no "+" handling).
std::string Unescape(const std::string& text);

// True when `text` is a UUID in upper-case 8-4-4-4-12 form.
bool IsUpperUuid(const std::string& text);

// The share of the screenshot's pixels that have `color` ("#RRGGBB").
double ColorShare(const std::string& pngPath, const std::string& color);

}  // namespace AppLinuxTest
