#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/core/app_delegate.h"
#include "app/support/fake_platform.h"
#include "app/support/temp_files.h"

namespace SetupApp::Testing {

// A delegate on a fake platform whose bundle lies in a temporary directory
// under a name that needs quoting and escaping. The configuration holds every
// key, the product directory inside the temporary directory.
class AppFixture : public ::testing::Test {
protected:
    AppFixture();

    // Stores `config` as installer_config.plist and runs start-up.
    void Start();
    // The web view finished loading `url` into the main frame.
    void FinishMainLoad(const std::string& url);
    // The page navigated the main frame to a command URL with this query.
    void RunCommand(const std::string& query);
    // The callback URL the delegate loads for `base` (which has no query).
    std::string CallbackOn(const std::string& base, const std::string& action, const std::string& params) const;

    const AppState& State() const { return delegate->currentState(); }
    std::vector<std::string> AlertMessages() const;

    TempDir dir;
    FakePlatform platform;
    std::unique_ptr<AppDelegate> delegate;
    std::string toolsDir;
    std::string configPath;
    Dictionary config;

    static constexpr const char* kCommandPrefix = "http://127.0.0.1:8080/command";
    static constexpr const char* kCallbackBase = "http://127.0.0.1:8080/callback";
};

// Percent-encodes every byte but letters and digits, for building queries.
std::string EncodeQueryValue(const std::string& text);

}  // namespace SetupApp::Testing
