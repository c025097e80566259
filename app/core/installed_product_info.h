#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace SetupApp {

using LogFunction = std::function<void(const std::string&)>;

// Asks setuptool (print_installed_product_info) whether the product is
// installed in `targetDir` and which version. Returns 0 on success with
// `installed` set and, when a buffer is given, the version text (or
// "unknown") in it; the shell pipeline's non-zero status when no product-info
// line came out; -1 for every other failure. Never throws; each failure is
// one line through `log`.
int GetInstalledProductInfo(const char* installToolPath,
                            const char* agentId,
                            const char* targetDir,
                            int* installed,
                            char* installedVersion,
                            std::size_t installedVersionBufSize,
                            const LogFunction& log);

}  // namespace SetupApp
