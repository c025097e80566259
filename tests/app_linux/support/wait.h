#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace AppLinuxTest {

// Polls `condition` until it holds or a generous limit (meant only to end a
// hung test, never to measure anything) has passed. True when it held.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::seconds limit = std::chrono::seconds(90))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace AppLinuxTest
