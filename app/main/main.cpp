// setupapp on Linux: the GTK platform drives the display-free core.

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>

#include "app/core/app_delegate.h"
#include "app/platform/linux/gtk_platform.h"

int main(int argc, char* argv[])
{
    // gtk_init_check returns false instead of exiting when no display can be opened, so the
    // program can print its own message.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "setupapp: Cannot open the display.\n");
        return 1;
    }
    // Any std::exception from setup or from the run ends as one stderr line and exit status 1.
    try {
        SetupApp::Linux::GtkPlatform platform(SetupApp::Linux::BundlePathOfRunningExecutable());
        SetupApp::AppDelegate delegate(platform);
        return platform.Run(delegate);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "setupapp: %s\n", e.what());
        return 1;
    }
}
