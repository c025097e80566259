#pragma once

// The one interface between the setupapp core (app/core) and the windowing
// system it runs on. The core never includes a toolkit header; everything it
// needs from the machine, the window or the web view goes through Platform,
// and everything the web view reports comes back as calls on AppDelegate
// (app/core/app_delegate.h).
//
// Threading: the core is single-threaded. Every Platform operation is called
// on the event-loop (main) thread, and the platform calls the core back on
// that same thread only.
//
// How the platform drives the core (see AppDelegate for details):
//   applicationDidFinishLaunching()          once, when the window and its web view exist
//   applicationShouldTerminateAfterLastWindowClosed()   true: closing the window quits
//   didStartProvisionalLoadForFrame(frame)   a load started (nothing happens)
//   didFinishLoadForFrame(frame)             a frame finished loading; FrameKind says main or sub
//   decidePolicyForNavigationAction(url)     before any navigation; answer Use or Ignore
//   createWebViewWithRequest(url)            the page asked for a new window

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace SetupApp {

// A property-list dictionary as the core sees it: key -> value text.
// The platform hands string values over unchanged and any other scalar in a
// plain text form (integers in decimal, booleans as "true"/"false"); nested
// arrays and dictionaries are left out because the core never reads them.
// Iteration order is the key order.
using Dictionary = std::map<std::string, std::string>;

// The failure type of the core and of every Platform operation that may fail.
// what() is the reason text shown to the user after a context line.
class AppError : public std::runtime_error {
public:
    enum class Kind { InvalidArgument, Generic };

    AppError(Kind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Which frame of the web view an event is about.
enum class FrameKind { Main, Sub };

// The answer to a navigation decision.
enum class NavigationPolicy { Use, Ignore };

enum class AlertStyle { Critical, Informational };

enum class Browser { Chrome, Firefox, Safari };

// One account of the local account database, unfiltered; the core drops the
// disabled and hidden ones. Absent texts are std::nullopt.
struct LocalAccount {
    bool enabled = false;
    bool hidden = false;
    std::optional<std::string> uuid;       // standard text form of the account's UUID
    std::optional<std::string> fullName;   // display name
    std::optional<std::string> posixName;  // login name
};

class Platform {
public:
    virtual ~Platform() = default;

    // --- web view -----------------------------------------------------------

    // Start loading `url` into the main frame and return at once; the finished
    // load comes back later as AppDelegate::didFinishLoadForFrame(FrameKind::Main).
    // The text is already escaped; load it as it is.
    virtual void LoadUrlInMainFrame(const std::string& url) = 0;

    // The main frame's current URL text (the committed URI), empty before the
    // first load.
    virtual std::string MainFrameUrl() const = 0;

    // --- dialogs ------------------------------------------------------------

    // An alert attached to the main window (a sheet or a dialog transient for
    // it): Critical with title "Error" or Informational with title "Info", one
    // button "OK", showing `message` verbatim (never read as a format or as
    // markup; it may hold line feeds). Returns at once, without waiting for
    // the user; the alert stays until "OK" is pressed.
    virtual void ShowAlert(AlertStyle style, const std::string& title, const std::string& message) = 0;

    // --- bundle and files ---------------------------------------------------

    // The application bundle's directory. The core appends
    // "/Contents/MacOS/Tools" to find the tools directory (setuptool, the
    // elevation tool, installer_config.plist, splash.html).
    virtual std::string BundlePath() const = 0;

    // The bundle's own information dictionary; the core reads
    // "CFBundleVersion" (and may read "CFBundleShortVersionString").
    virtual Dictionary BundleInfoDictionary() const = 0;

    // The top-level dictionary of a property-list file; std::nullopt when the
    // file is missing, unreadable or its top level is not a dictionary.
    // Never throws for those cases.
    virtual std::optional<Dictionary> ReadPropertyListFile(const std::string& path) const = 0;

    // --- machine and user ---------------------------------------------------

    // The machine's stable UUID text; std::nullopt when it cannot be read.
    virtual std::optional<std::string> PlatformUuid() const = 0;

    // Every local user account with its flags and names, in the account
    // database's order. Throws (any std::exception, its what() being the cause,
    // e.g. "Cannot execute query.") when the account database cannot be queried.
    virtual std::vector<LocalAccount> LocalAccounts() const = 0;

    // The operating-system text sent to the installation page as "os=": the
    // system's name followed by its human-readable version (on a Mac
    // "Mac OS " + the operating-system version string).
    virtual std::string OsVersion() const = 0;

    // The user's preferred languages, most preferred first (language codes
    // such as "en" or "de-DE"); may be empty. May throw; the core then uses
    // its default language.
    virtual std::vector<std::string> PreferredLanguages() const = 0;

    // The version text ("CFBundleShortVersionString" on a Mac) of the
    // installed browser, std::nullopt when it is not installed. Never throws.
    virtual std::optional<std::string> FindBrowserVersion(Browser browser) const = 0;

    // Full path of the Firefox executable that "runfirefox" starts
    // ("/Applications/Firefox.app/Contents/MacOS/firefox" on a Mac).
    virtual std::string FirefoxExecutablePath() const = 0;

    // --- actions ------------------------------------------------------------

    // Open `url` in the user's default browser, outside the application.
    virtual void OpenInDefaultBrowser(const std::string& url) = 0;

    // Ask the system to restart the machine. std::nullopt when the request was
    // accepted; otherwise the error's description text.
    virtual std::optional<std::string> RequestRestart() = 0;

    // Miniaturize (iconify) the main window.
    virtual void MiniaturizeWindow() = 0;

    // End the application now (quit the event loop).
    virtual void TerminateNow() = 0;

    // End the application on the next turn of the event loop, after the
    // current callback (and anything it started, such as a load) has returned.
    virtual void TerminateOnNextTurn() = 0;

    // One line of the application's diagnostic log (the system log, with the
    // process name in front). `line` holds no line feed of its own at the end.
    virtual void LogLine(const std::string& line) = 0;
};

}  // namespace SetupApp
