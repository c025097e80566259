/*
 * Builds the multi-line error texts used across the code and throws errors that carry them.
 * Formatting goes from an exception_ptr to the text of whatever it holds, with Poco exceptions
 * expanded into class, code, text and each nested cause. Common::Error writes a description plus
 * that text into its own message, so the cause is kept even after the original exception object is
 * gone. Every line ends in CRLF.
 */
#include "common/exception.h"

#include <Poco/Exception.h>

namespace {

const char* const CRLF = "\r\n";
// Divides the caller's description from the formatted cause.
const char* const SEPARATOR = "------------------------";

std::string FormatPocoException(const Poco::Exception& e)
{
    std::string text = "Poco::Exception:";
    text += CRLF;
    text += CRLF;
    text += "class : " + std::string(e.className()) + CRLF;
    text += "code  : " + std::to_string(e.code()) + CRLF;
    text += "text  : " + e.displayText() + CRLF;
    std::string indent = "  ";
    // Each deeper nested cause is indented two more spaces, so the depth shows in the layout.
    for (const Poco::Exception* nested = e.nested(); nested != nullptr; nested = nested->nested()) {
        text += indent + "code = " + std::to_string(nested->code()) + CRLF;
        text += indent + "text = " + nested->displayText() + CRLF;
        indent += "  ";
    }
    return text;
}

}  // namespace

namespace Common {

// Building a std::string from a null pointer is undefined, so null is replaced with fixed text.
Error::Error(const char* text) : std::runtime_error(text != nullptr ? text : "null reason") {}

Error::Error(const std::string& text) : std::runtime_error(text) {}

Error::Error(const std::string& text, std::exception_ptr nested)
    : std::runtime_error(Exception::FormatErrorDescription(text, nested))
{
}

Error Append(const std::exception& first, const std::exception& second)
{
    // The second exception follows a blank line inside braces: the first text, an empty line, "{",
    // then the second text and "}".
    return Error(Exception::FormatException(first) + CRLF + CRLF + "{" + CRLF +
                 Exception::FormatException(second) + "}");
}

}  // namespace Common

namespace Exception {

std::string FormatException(const std::exception& e)
{
    return std::string("std::exception:") + CRLF + e.what() + CRLF;
}

std::string FormatException(std::exception_ptr e) noexcept
{
    try {
        try {
            // A null pointer becomes a thrown runtime_error, so it passes through the same catch
            // chain and comes out as ordinary std::exception text.
            if (!e) {
                ThrowRuntimeError(FormatErrorDescription("Exception is null.", __FILE__, "FormatException", __LINE__));
            }
            std::rethrow_exception(e);
        } catch (const Poco::Exception& pocoException) {
            return FormatPocoException(pocoException);
        } catch (const std::exception& stdException) {
            return FormatException(stdException);
        } catch (...) {
            return "Unknown exception";
        }
    } catch (...) {
        return "Awful exception during logging other exception!";
    }
}

std::string FormatErrorDescription(const std::string& descr, const char* file, const char* func, int line)
{
    // The text starts with a line break, so it reads as its own block when appended after a
    // message.
    std::string text = CRLF;
    text += "descr : " + descr + CRLF;
    text += "file  : " + std::string(file != nullptr ? file : "null file") + CRLF;
    text += "func  : " + std::string(func != nullptr ? func : "null function") + CRLF;
    text += "line  : " + std::to_string(line) + CRLF;
    return text;
}

std::string FormatErrorDescription(const std::string& descr, std::exception_ptr e)
{
    std::string text = descr + CRLF;
    // A null cause adds nothing after the description line.
    if (e) {
        text += SEPARATOR;
        text += CRLF;
        text += FormatException(e);
        text += CRLF;
    }
    return text;
}

void ThrowRuntimeError(const std::string& text)
{
    ThrowTypedError<std::runtime_error>(text);
}

void Rethrow(const std::string& text, std::exception_ptr e)
{
    throw Common::Error(text, e);
}

void Rethrow(const std::string& text)
{
    // Outside a catch block current_exception is null, and the error then carries only the text.
    Rethrow(text, std::current_exception());
}

}  // namespace Exception
