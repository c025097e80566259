// The smallest GTK 3 + WebKitGTK 4.1 program that shows a page in a window:
// the baseline that setupapp's start-up and memory are measured against.
//
//   bench_webview URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char* argv[])
{
    gtk_init(&argc, &argv);
    if (argc != 2) {
        g_printerr("usage: bench_webview URL\n");
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 680);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
