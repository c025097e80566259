/*
 * Hosts the application in one GTK window whose only child is a WebKitGTK web view, and answers
 * the core's Platform calls with GTK, WebKit, GLib and the system lookups. Run builds the Window,
 * queues the delegate's start as an idle callback and runs gtk_main. Window's static signal
 * handlers turn WebKit load, policy, window-creation and script-message events into AppDelegate
 * calls. Window's flags are shared between those handlers and the termination calls:
 * LoadUrlInMainFrame raises requestPending, and a commit, finish or failure lowers it, so
 * TerminateOnNextTurn can keep the loop open until that answer has been sent. Machine facts come
 * from system_info.h below the real root, and property lists from property_list.h.
 */
#include "app/platform/linux/gtk_platform.h"

#include <gtk/gtk.h>
#include <pwd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/core/app_delegate.h"
#include "app/platform/linux/property_list.h"
#include "app/platform/linux/system_info.h"

namespace SetupApp::Linux {

namespace {

// Real system paths: the lookups of system_info.h take a root prefix.
const char* const kSystemRoot = "";
// Message handler name: it must equal the name the injected script posts to and the detail of the
// script-message-received signal connected in Build, or sub-frame loads go unreported.
const char* const kSubFrameHandler = "qevSubFrameLoad";
// The frame-load script runs in its own world, out of reach of page scripts.
const char* const kScriptWorld = "qev-frame-loads";
// Injected into every frame at document start. The top frame returns at once, so only sub-frames
// post, each sending its address when its load event fires; the main frame's finish is reported
// from load-changed instead.
const char* const kSubFrameLoadScript =
    "(function () {"
    "  if (window === window.top) return;"
    "  window.addEventListener('load', function () {"
    "    window.webkit.messageHandlers.qevSubFrameLoad.postMessage(String(window.location.href));"
    "  });"
    "})();";
// Upper bound on how long "finish" waits for its answer to reach the site.
const guint kAnswerGraceSeconds = 10;

// Flattens text for one log line: carriage returns are dropped and each newline becomes a space,
// so "a\r\nb" becomes "a b".
std::string OneLine(const std::string& text)
{
    std::string line;
    for (char c : text) {
        if (c == '\r')
            continue;
        line += c == '\n' ? ' ' : c;
    }
    return line;
}

}  // namespace

// Lives from Run until the GtkPlatform is destroyed. Its address is the user data of every signal
// and GLib source, so it must outlive them. window and webView are cleared on destroy, which is
// how the platform calls tell that no window is left.
struct GtkPlatform::Window {
    GtkPlatform* platform = nullptr;
    AppDelegate* delegate = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* webView = nullptr;
    // Set by OnLoadFailed and cleared when the next load starts, so the FINISHED event that
    // follows a failure is not reported as a finished page.
    bool loadFailed = false;
    // A load asked for by the application that has not reached the site yet.
    bool requestPending = false;
    // Set when termination was asked while a request was pending; RequestDone then ends the loop.
    bool quitWhenRequestDone = false;
    // Makes Quit act once, even when destroy, the grace timer and the delegate all ask for it.
    bool quitting = false;

    // gtk_main_quit is called only inside a running loop; a Quit before gtk_main starts or after
    // it returns just marks the window as quitting.
    void Quit()
    {
        if (quitting)
            return;
        quitting = true;
        if (gtk_main_level() > 0)
            gtk_main_quit();
    }

    // Idle callback queued by Run, so applicationDidFinishLaunching runs from inside gtk_main
    // after the window is shown; G_SOURCE_REMOVE makes it run once.
    static gboolean OnStart(gpointer data)
    {
        static_cast<Window*>(data)->delegate->applicationDidFinishLaunching();
        return G_SOURCE_REMOVE;
    }

    // The widgets are gone after destroy, so the pointers are cleared before the delegate decides
    // whether closing the window ends the application.
    static void OnDestroy(GtkWidget*, gpointer data)
    {
        auto* self = static_cast<Window*>(data);
        self->window = nullptr;
        self->webView = nullptr;
        if (self->delegate->applicationShouldTerminateAfterLastWindowClosed())
            self->Quit();
    }

    // Called on commit, on finish and on failure; only the first call for a load matters, because
    // the later ones find nothing pending.
    void RequestDone()
    {
        requestPending = false;
        if (quitWhenRequestDone)
            Quit();
    }

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<Window*>(data);
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            self->loadFailed = false;
            self->delegate->didStartProvisionalLoadForFrame(FrameKind::Main);
            break;
        // A commit means the site has answered and the new page is taking over, which is enough to
        // count the pending request as delivered.
        case WEBKIT_LOAD_COMMITTED:
            self->RequestDone();
            break;
        case WEBKIT_LOAD_FINISHED:
            self->RequestDone();
            // A failed load ends here too; only a page that arrived counts.
            if (!self->loadFailed)
                self->delegate->didFinishLoadForFrame(FrameKind::Main);
            break;
        default:
            break;
        }
    }

    // Marks the load as failed and counts the request as answered, so a pending termination is not
    // held up. Only errors other than a cancelled network load are logged.
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
    {
        auto* self = static_cast<Window*>(data);
        self->loadFailed = true;
        self->RequestDone();
        if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            self->platform->LogLine(std::string("Failed to load '") + (uri ? uri : "") + "' (" + error->message + ").");
        // No error page: it would load under the failed address and look like
        // a finished load of it. The window keeps what it showed.
        return TRUE;
    }

    // Only navigation actions reach the delegate; other decisions, such as responses, return FALSE
    // and are left to WebKit's default handling.
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data)
    {
        auto* self = static_cast<Window*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // Let WebKit ask for the new view; "create" sends it out.
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (self->delegate->decidePolicyForNavigationAction(uri ? uri : "") == NavigationPolicy::Use)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // Reached after OnDecidePolicy accepted a new-window action. The delegate first sees the
    // address; then the same address goes through the delegate's navigation policy and, if it is
    // used, loads into this view. Returning nullptr tells WebKit that no view was made.
    static GtkWidget* OnCreate(WebKitWebView* webView, WebKitNavigationAction* action, gpointer data)
    {
        auto* self = static_cast<Window*>(data);
        const gchar* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string uri = raw ? raw : "";
        self->delegate->createWebViewWithRequest(uri);
        // The request goes to our own view, whose next navigation decision
        // is the delegate's; no second window is ever made.
        if (self->delegate->decidePolicyForNavigationAction(uri) == NavigationPolicy::Use)
            webkit_web_view_load_uri(webView, uri.c_str());
        return nullptr;
    }

    // Each message stands for one sub-frame load event; the posted address is not read, and only
    // the frame kind is passed on.
    static void OnSubFrameLoaded(WebKitUserContentManager*, gpointer, gpointer data)
    {
        static_cast<Window*>(data)->delegate->didFinishLoadForFrame(FrameKind::Sub);
    }

    // Idle callback queued by TerminateOnNextTurn, so it runs after the current handler has
    // returned and any load that handler began has set requestPending. With nothing pending, the
    // loop ends now. Otherwise the commit, finish or failure of that load ends it, and OnQuitNow
    // ends it after kAnswerGraceSeconds if none of these comes.
    static gboolean OnQuitAfterAnswer(gpointer data)
    {
        auto* self = static_cast<Window*>(data);
        if (!self->requestPending) {
            self->Quit();
            return G_SOURCE_REMOVE;
        }
        self->quitWhenRequestDone = true;
        g_timeout_add_seconds(kAnswerGraceSeconds, OnQuitNow, self);
        return G_SOURCE_REMOVE;
    }

    // Fallback timer; the quitting flag makes it do nothing when the load has already ended the
    // loop.
    static gboolean OnQuitNow(gpointer data)
    {
        static_cast<Window*>(data)->Quit();
        return G_SOURCE_REMOVE;
    }

    // The handler signal is connected before the handler is registered, and the script and the
    // handler share kScriptWorld, so messages posted from that isolated world reach
    // OnSubFrameLoaded.
    void Build()
    {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        g_signal_connect(content, (std::string("script-message-received::") + kSubFrameHandler).c_str(),
                         G_CALLBACK(OnSubFrameLoaded), this);
        webkit_user_content_manager_register_script_message_handler_in_world(content, kSubFrameHandler,
                                                                            kScriptWorld);
        WebKitUserScript* script = webkit_user_script_new_for_world(
            kSubFrameLoadScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            kScriptWorld, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        // The content manager holds its own reference to the script once it is added, so this one
        // is dropped.
        webkit_user_script_unref(script);

        // The view keeps the content manager, so the reference from its creation is released right
        // after.
        webView = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
        g_object_unref(content);
        // Page scripts may ask for windows without a click; each such
        // request goes to the default browser, never into a second window.
        webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(webView), TRUE);
        g_signal_connect(webView, "load-changed", G_CALLBACK(OnLoadChanged), this);
        g_signal_connect(webView, "load-failed", G_CALLBACK(OnLoadFailed), this);
        g_signal_connect(webView, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
        g_signal_connect(webView, "create", G_CALLBACK(OnCreate), this);

        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), "Installer");
        gtk_window_set_default_size(GTK_WINDOW(window), 900, 680);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webView));
        // Closing the window clears the pointers through OnDestroy; Run and the destructor rely on
        // this so they do not destroy it a second time.
        g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), this);
        gtk_widget_show_all(window);
    }
};

// Follows the /proc/self/exe link and strips three path components, so
// "/opt/x/setupapp.app/Contents/MacOS/setupapp" becomes "/opt/x/setupapp.app". A component just
// below the root collapses to "/", so a shallow path never yields an empty string.
std::string BundlePathOfRunningExecutable()
{
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (exe == nullptr)
        throw std::runtime_error("Cannot find the running executable.");
    std::string path = exe;
    g_free(exe);
    // .../setupapp.app/Contents/MacOS/setupapp: three levels up.
    for (int level = 0; level < 3; ++level) {
        const std::string::size_type slash = path.rfind('/');
        path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    return path;
}

GtkPlatform::GtkPlatform(std::string bundlePath) : bundlePath_(std::move(bundlePath)) {}

// Destroys a window only if Run has not already done so; after a normal Run the pointer is null.
GtkPlatform::~GtkPlatform()
{
    if (window_ && window_->window)
        gtk_widget_destroy(window_->window);
}

// window_ exists only from here on, so the load, address, alert and window calls do nothing before
// Run. After gtk_main returns, the window is destroyed here while the delegate is still alive for
// OnDestroy's call. The exit status is always 0.
int GtkPlatform::Run(AppDelegate& delegate)
{
    window_ = std::make_unique<Window>();
    window_->platform = this;
    window_->delegate = &delegate;
    window_->Build();
    g_idle_add(Window::OnStart, window_.get());
    gtk_main();
    if (window_->window) {
        gtk_widget_destroy(window_->window);
        window_->window = nullptr;
    }
    return 0;
}

void GtkPlatform::LoadUrlInMainFrame(const std::string& url)
{
    if (!window_ || !window_->webView)
        return;
    // Raised before the load starts, so a TerminateOnNextTurn queued by the same handler waits for
    // this request.
    window_->requestPending = true;
    webkit_web_view_load_uri(window_->webView, url.c_str());
}

std::string GtkPlatform::MainFrameUrl() const
{
    // Empty when there is no view yet or the view has no address.
    if (!window_ || !window_->webView)
        return std::string();
    const gchar* uri = webkit_web_view_get_uri(window_->webView);
    return uri ? uri : "";
}

void GtkPlatform::ShowAlert(AlertStyle style, const std::string& title, const std::string& message)
{
    // The alert is logged as well. The dialog does not block: control returns at once, and the
    // response signal destroys the dialog when OK is pressed. The message goes through "%s", so
    // percent signs in it are shown as they are.
    LogLine(title + ": " + message);
    GtkWindow* parent = window_ && window_->window ? GTK_WINDOW(window_->window) : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(parent,
                                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL |
                                                                           GTK_DIALOG_DESTROY_WITH_PARENT),
                                               style == AlertStyle::Critical ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

std::string GtkPlatform::BundlePath() const
{
    return bundlePath_;
}

Dictionary GtkPlatform::BundleInfoDictionary() const
{
    // A missing or unreadable Info.plist gives an empty dictionary rather than an error.
    return ReadPropertyListDictionary(bundlePath_ + "/Contents/Info.plist").value_or(Dictionary());
}

std::optional<Dictionary> GtkPlatform::ReadPropertyListFile(const std::string& path) const
{
    return ReadPropertyListDictionary(path);
}

std::optional<std::string> GtkPlatform::PlatformUuid() const
{
    return ReadMachineUuid(kSystemRoot);
}

std::vector<LocalAccount> GtkPlatform::LocalAccounts() const
{
    // The passwd database is scanned between setpwent and endpwent. errno is cleared before each
    // getpwent so that a null entry can be told apart: with errno at 0, ENOENT or ESRCH it marks
    // the end of the list. Any other value is remembered and thrown only after endpwent has closed
    // the database.
    const UidRange people = ReadLoginUidRange(kSystemRoot);
    const std::optional<std::string> machineUuid = ReadMachineUuid(kSystemRoot);
    int failure = 0;
    setpwent();
    std::vector<LocalAccount> accounts = AccountsFrom(
        [&failure]() -> passwd* {
            errno = 0;
            passwd* entry = getpwent();
            if (entry == nullptr && errno != 0 && errno != ENOENT && errno != ESRCH)
                failure = errno;
            return entry;
        },
        people, machineUuid);
    endpwent();
    if (failure != 0)
        throw std::runtime_error(std::string("Cannot execute query (") + std::strerror(failure) + ").");
    return accounts;
}

std::string GtkPlatform::OsVersion() const
{
    return ReadOsPrettyName(kSystemRoot);
}

std::vector<std::string> GtkPlatform::PreferredLanguages() const
{
    // Reads this process's own locale variables; LanguagesFromLocale decides their order.
    return LanguagesFromLocale([](const char* name) { return std::getenv(name); });
}

std::optional<std::string> GtkPlatform::FindBrowserVersion(Browser browser) const
{
    // Only Firefox leaves a version file behind on Linux.
    if (browser != Browser::Firefox)
        return std::nullopt;
    if (std::optional<FirefoxInstall> firefox = FindFirefox(kSystemRoot))
        return firefox->version;
    return std::nullopt;
}

std::string GtkPlatform::FirefoxExecutablePath() const
{
    if (std::optional<FirefoxInstall> firefox = FindFirefox(kSystemRoot))
        return firefox->executable;
    // When no known install with a version is found, this conventional path is returned without
    // checking that it exists.
    return "/usr/bin/firefox";
}

void GtkPlatform::OpenInDefaultBrowser(const std::string& url)
{
    // The desktop opens other schemes (file:, custom handlers) with whatever
    // program claims them; a page may only send web addresses out.
    gchar* scheme = g_uri_parse_scheme(url.c_str());
    const bool web = scheme != nullptr && (g_ascii_strcasecmp(scheme, "http") == 0 ||
                                           g_ascii_strcasecmp(scheme, "https") == 0);
    g_free(scheme);
    if (!web) {
        LogLine("Not opening '" + url + "' in the default browser: only http and https addresses are opened.");
        return;
    }
    GError* error = nullptr;
    GtkWindow* parent = window_ && window_->window ? GTK_WINDOW(window_->window) : nullptr;
    // Parented to the window when there is one; a failure is logged and otherwise ignored.
    if (!gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &error)) {
        LogLine("Failed to open '" + url + "' in the default browser (" + error->message + ").");
        g_error_free(error);
    }
}

std::optional<std::string> GtkPlatform::RequestRestart()
{
    // Runs systemctl reboot synchronously, found through PATH, with stdout discarded and stderr
    // captured. std::nullopt means the command ran and exited with status 0. Otherwise the text is
    // the GLib error plus the trimmed stderr on one line, as "'systemctl reboot' failed: <error>
    // (<stderr>)".
    gchar* argv[] = {const_cast<gchar*>("systemctl"), const_cast<gchar*>("reboot"), nullptr};
    gchar* errorOutput = nullptr;
    gint waitStatus = 0;
    GError* error = nullptr;
    std::optional<std::string> failure;
    if (!g_spawn_sync(nullptr, argv, nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                      nullptr, &errorOutput, &waitStatus, &error) ||
        !g_spawn_check_wait_status(waitStatus, &error)) {
        std::string text = std::string("'systemctl reboot' failed: ") + error->message;
        // g_strstrip trims in place, then OneLine flattens output of several lines so the message
        // stays on one line.
        const std::string output = OneLine(errorOutput ? g_strstrip(errorOutput) : "");
        if (!output.empty())
            text += " (" + output + ")";
        failure = text;
        g_error_free(error);
    }
    g_free(errorOutput);
    return failure;
}

void GtkPlatform::MiniaturizeWindow()
{
    if (window_ && window_->window)
        gtk_window_iconify(GTK_WINDOW(window_->window));
}

void GtkPlatform::TerminateNow()
{
    // Quit only ends the loop; Run destroys the window after gtk_main returns.
    if (window_)
        window_->Quit();
}

void GtkPlatform::TerminateOnNextTurn()
{
    // The answer the handler is about to load must still reach the site:
    // the loop ends once that request has been answered.
    if (window_)
        g_idle_add(Window::OnQuitAfterAnswer, window_.get());
}

void GtkPlatform::LogLine(const std::string& line)
{
    // Each message goes to stderr as one prefixed line and is flushed at once, so lines are not
    // lost if the process ends soon after.
    std::fprintf(stderr, "setupapp: %s\n", OneLine(line).c_str());
    std::fflush(stderr);
}

}  // namespace SetupApp::Linux
