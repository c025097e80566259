/*
 * Checks the exact text of the error helpers. A description is CRLF-ended "label : value" lines
 * after an empty line. A caught exception is shown under a header naming its kind, and nested
 * errors are joined below a dashed separator. Description builds the expected four-label block.
 * Capture turns whatever a function throws into an exception_ptr, so a test can inspect the
 * message after the throw.
 */
#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "common/exception.h"

namespace {

const std::string CRLF = "\r\n";

// Expected block: an empty line, then descr, file, func and line, each label padded to one width
// and each line ended by CRLF. For example, ("x", "f", "g", 1) gives "\r\ndescr : x\r\nfile  :
// f\r\nfunc  : g\r\nline  : 1\r\n".
std::string Description(const std::string& descr, const std::string& file, const std::string& func, int line)
{
    return CRLF + "descr : " + descr + CRLF + "file  : " + file + CRLF + "func  : " + func + CRLF +
           "line  : " + std::to_string(line) + CRLF;
}

// Returns the exception thrower raised, or a null exception_ptr if it returned normally.
std::exception_ptr Capture(void (*thrower)())
{
    try {
        thrower();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(CommonError, NullTextBecomesNullReasonAndTextsAreKept)
{
    // A null char pointer is not read; it is replaced by the text "null reason".
    EXPECT_STREQ("null reason", Common::Error(static_cast<const char*>(nullptr)).what());
    EXPECT_STREQ("plain", Common::Error("plain").what());
    EXPECT_STREQ("plain", Common::Error(std::string("plain")).what());
}

TEST(CommonError, WithNestedExceptionHoldsSeparatorAndNestedDescription)
{
    const std::exception_ptr nested = std::make_exception_ptr(std::runtime_error("inner"));
    // Layout: the outer text and CRLF, the dashed line and CRLF, then the nested exception's
    // FormatException block ("std::exception:" CRLF "inner" CRLF), then one more CRLF.
    EXPECT_EQ("outer" + CRLF + "------------------------" + CRLF + "std::exception:" + CRLF + "inner" + CRLF + CRLF,
              std::string(Common::Error("outer", nested).what()));
}

TEST(FormatErrorDescription, FourPaddedLabelsAfterAnEmptyLine)
{
    EXPECT_EQ(Description("Bad thing", "a/b.cpp", "F", 10), Exception::FormatErrorDescription("Bad thing", "a/b.cpp", "F", 10));
    // Null file and function pointers become the words "null file" and "null function"; a negative
    // line value is printed as it is.
    EXPECT_EQ(Description("x", "null file", "null function", -3),
              Exception::FormatErrorDescription("x", nullptr, nullptr, -3));
}

TEST(FormatErrorDescription, NullExceptionGivesOnlyTheDescription)
{
    // With a null nested exception, only the description and one CRLF remain, with no separator
    // line.
    EXPECT_EQ("heading" + CRLF, Exception::FormatErrorDescription("heading", std::exception_ptr()));
}

TEST(FormatException, StandardExceptionBlock)
{
    EXPECT_EQ("std::exception:" + CRLF + "x" + CRLF, Exception::FormatException(std::runtime_error("x")));
    // A caught exception object and an exception_ptr to the same kind of exception give the same
    // block.
    EXPECT_EQ("std::exception:" + CRLF + "x" + CRLF,
              Exception::FormatException(std::make_exception_ptr(std::logic_error("x"))));
}

TEST(FormatException, NullPointerIsDescribedNotThrown)
{
    // A null pointer gives a description of the problem instead of a throw. Only the prefix is
    // compared, because the line value depends on the source.
    const std::string text = Exception::FormatException(std::exception_ptr());
    EXPECT_EQ(0u, text.find("std::exception:" + CRLF + CRLF + "descr : Exception is null." + CRLF + "file  : common/impl/exception.cpp" + CRLF +
                             "func  : FormatException" + CRLF + "line  : "))
        << text;
}

TEST(FormatException, ForeignTypeIsUnknown)
{
    // A thrown int, which is neither a std::exception nor a Poco::Exception, gives only "Unknown
    // exception", with no CRLF.
    EXPECT_EQ("Unknown exception", Exception::FormatException(std::make_exception_ptr(42)));
}

TEST(FormatException, PocoExceptionWithTwoNestedLevels)
{
    const Poco::IOException innermost("disk gone", 3);
    const Poco::FileException middle("read failed", innermost, 2);
    const Poco::RuntimeException outer("load failed", middle, 1);
    // A Poco chain shows the class, code and displayText of the outer exception. Each nested level
    // follows with two more spaces of indent and "code =" and "text =" labels.
    EXPECT_EQ("Poco::Exception:" + CRLF + CRLF + "class : " + outer.className() + CRLF + "code  : 1" + CRLF +
                  "text  : Runtime exception: load failed" + CRLF + "  code = 2" + CRLF +
                  "  text = File access error: read failed" + CRLF + "    code = 3" + CRLF +
                  "    text = I/O error: disk gone" + CRLF,
              Exception::FormatException(std::make_exception_ptr(outer)));
}

TEST(Append, FirstThenSecondInBraces)
{
    // The first exception's block is followed by two CRLFs, then "{" on its own line, the second
    // exception's block, and a closing brace with no CRLF after it.
    EXPECT_EQ("std::exception:" + CRLF + "a" + CRLF + CRLF + CRLF + "{" + CRLF + "std::exception:" + CRLF + "b" + CRLF + "}",
              std::string(Common::Append(std::runtime_error("a"), std::runtime_error("b")).what()));
}

void ThrowBadThing()
{
    Exception::ThrowRuntimeError(Exception::FormatErrorDescription("Bad thing", "step.cpp", "F", 10));
}

void RethrowOuter()
{
    try {
        ThrowBadThing();
    } catch (...) {
        // Rethrow is called inside the catch, so the exception ThrowBadThing raised becomes the
        // nested part of the new error.
        Exception::Rethrow(Exception::FormatErrorDescription("Outer failed", "caller.cpp", "G", 20));
    }
}

TEST(Rethrow, NestsTheCaughtDescriptionLikeTheWorkedExample)
{
    const std::exception_ptr error = Capture(RethrowOuter);
    try {
        std::rethrow_exception(error);
    } catch (const Common::Error& e) {
        // Trace: the outer description block, an empty line and the separator, then
        // "std::exception:" followed by the inner block, which starts with its own empty line. The
        // two final entries give the closing CRLF pair.
        const std::vector<std::string> lines = {"",
                                                "descr : Outer failed",
                                                "file  : caller.cpp",
                                                "func  : G",
                                                "line  : 20",
                                                "",
                                                "------------------------",
                                                "std::exception:",
                                                "",
                                                "descr : Bad thing",
                                                "file  : step.cpp",
                                                "func  : F",
                                                "line  : 10",
                                                "",
                                                ""};
        std::string expected;
        for (const std::string& line : lines) {
            // Each entry gets a CRLF, so an empty entry yields a bare CRLF.
            expected += line + CRLF;
        }
        EXPECT_EQ(expected, e.what());
        return;
    }
    FAIL() << "expected Common::Error";
}

TEST(Rethrow, OutsideACatchBlockHasNoSeparator)
{
    // Outside a catch there is no current exception, so the message stands alone with no
    // separator. FormatException then adds its header, and the message ends with one extra CRLF.
    const std::exception_ptr error = Capture([] { Exception::Rethrow("lonely"); });
    EXPECT_EQ("std::exception:" + CRLF + "lonely" + CRLF + CRLF, Exception::FormatException(error));
}

TEST(ThrowRuntimeError, ThrowsExactlyAStdRuntimeError)
{
    // The Common::Error handler comes first, so a Common::Error would be caught there and fail the
    // test. Only a different runtime_error reaches the second handler.
    try {
        Exception::ThrowRuntimeError("text");
    } catch (const Common::Error&) {
        FAIL() << "must not be a Common::Error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("text", e.what());
    }
}

}  // namespace
