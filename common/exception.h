#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace Common {

// Base for classes whose objects must never be copied.
class NonCopyable {
public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;

protected:
    NonCopyable() = default;
    ~NonCopyable() = default;
};

// An error whose whole content is its message; nested causes are already written into it.
class Error : public std::runtime_error {
public:
    explicit Error(const char* text);
    explicit Error(const std::string& text);
    Error(const std::string& text, std::exception_ptr nested);
};

// An error describing `first` followed by `second` in braces.
Error Append(const std::exception& first, const std::exception& second);

}  // namespace Common

namespace Exception {

std::string FormatException(const std::exception& e);
// Never throws.
std::string FormatException(std::exception_ptr e) noexcept;

std::string FormatErrorDescription(const std::string& descr, const char* file, const char* func, int line);
std::string FormatErrorDescription(const std::string& descr, std::exception_ptr e);

template <typename T>
[[noreturn]] void ThrowTypedError(const std::string& text)
{
    throw T(text);
}

[[noreturn]] void ThrowRuntimeError(const std::string& text);
[[noreturn]] void Rethrow(const std::string& text, std::exception_ptr e);
// For catch blocks: nests std::current_exception().
[[noreturn]] void Rethrow(const std::string& text);

}  // namespace Exception

// The throw site as the compiler sees it. The build maps __FILE__ to the path
// relative to the repository root.
#define QEV_HERE __FILE__, __func__, __LINE__
