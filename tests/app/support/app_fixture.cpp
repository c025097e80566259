/*
 * Builds the shared test fixture: a FakePlatform whose bundle sits in the fixture's temporary
 * directory, a full installer configuration, and an AppDelegate bound to that platform. Tests may
 * edit config and platform fields after construction. Start copies config into the fake plist
 * store and launches the delegate. FinishMainLoad and RunCommand then drive it as if the web view
 * had loaded a URL, and CallbackOn rebuilds the expected callback URL from the delegate's current
 * state.
 */
#include "app/support/app_fixture.h"

#include <cctype>

namespace SetupApp::Testing {

AppFixture::AppFixture()
{
    // The bundle name holds quotes, a shell variable, backticks and a backslash, so any unquoted
    // use of the path in a shell command shows up in the tests.
    platform.bundlePath = dir / "Installer 'App' $HOME `id` \\ bundle";
    platform.bundleInfo = {{"CFBundleVersion", "2256.4430"}, {"CFBundleShortVersionString", "1.0"}};
    toolsDir = platform.bundlePath + "/Contents/MacOS/Tools";
    configPath = toolsDir + "/installer_config.plist";
    config = {
        {"installTool", "setuptool"},
        {"launchAsAdminTool", "launch as admin"},
        {"agentId", "agent-7"},
        {"targetDir", dir / "product 'dir'"},
        {"lang", "fr"},
        {"firstInstallationPageUrl", "http://127.0.0.1:8080/install"},
        {"analyticParams", "utm_source=app&utm_medium=mac"},
        {"commandUrlPrefix", kCommandPrefix},
    };
    delegate = std::make_unique<AppDelegate>(platform);
}

void AppFixture::Start()
{
    // Config reaches plistFiles only here, so edits to config made before Start still take effect.
    // toolsDir and configPath were fixed at construction, so a later bundlePath change does not
    // move them.
    platform.plistFiles[configPath] = config;
    delegate->applicationDidFinishLaunching();
}

void AppFixture::FinishMainLoad(const std::string& url)
{
    platform.mainFrameUrl = url;
    delegate->didFinishLoadForFrame(FrameKind::Main);
}

void AppFixture::RunCommand(const std::string& query)
{
    // The query is appended raw, with no encoding here, so callers pass values through
    // EncodeQueryValue first.
    FinishMainLoad(std::string(kCommandPrefix) + "?" + query);
}

std::string AppFixture::CallbackOn(const std::string& base, const std::string& action, const std::string& params) const
{
    return base + "?pid=" + State().installationId + "&agentId=" + State().agentId.value_or("") +
           "&action=" + action + "&event=finished&result=success&" + params;
}

std::vector<std::string> AppFixture::AlertMessages() const
{
    std::vector<std::string> messages;
    for (const FakePlatform::Alert& alert : platform.alerts) {
        EXPECT_EQ(alert.title, "Error");
        EXPECT_EQ(alert.style, AlertStyle::Critical);
        messages.push_back(alert.message);
    }
    return messages;
}

std::string EncodeQueryValue(const std::string& text)
{
    static const char* digits = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // High nibble first: a byte 0x2F becomes the three characters %2F.
            encoded += digits[c >> 4];
            encoded += digits[c & 0xf];
        }
    }
    return encoded;
}

}  // namespace SetupApp::Testing
