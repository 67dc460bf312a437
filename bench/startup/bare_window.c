/* The yardstick of the start-up benchmark: the least a GTK4 + WebKitGTK 6.0
 * program does to show one page, with the client's own settings (a network
 * session with data and cache folders, windows opened by script allowed, a
 * 1280x800 window) and nothing else: no description, no plug-ins, no page
 * scripts, no update check.
 *
 *   bare_window [--cpu] URL
 *
 * --cpu turns WebKit's hardware acceleration off, the web-view half of the
 * CPU render path; the GTK half is GSK_RENDERER=cairo in the environment. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit/webkit.h>

static GMainLoop *loop;

static void on_destroy(GtkWidget *widget, gpointer data) {
    g_main_loop_quit(loop);
}

int main(int argc, char **argv) {
    gboolean cpu = argc > 2 && strcmp(argv[1], "--cpu") == 0;
    const char *url = argv[argc - 1];
    if (argc < 2) {
        g_printerr("usage: %s [--cpu] URL\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check()) {
        g_printerr("bare_window: no display\n");
        return 1;
    }
    char *data = g_build_filename(g_get_user_data_dir(), "bare-window", "webview", NULL);
    char *cache = g_build_filename(g_get_user_cache_dir(), "bare-window", "webview", NULL);
    g_mkdir_with_parents(data, 0700);
    g_mkdir_with_parents(cache, 0700);
    WebKitNetworkSession *session = webkit_network_session_new(data, cache);
    WebKitSettings *settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    if (cpu) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                              "settings", settings, NULL));
    GtkWidget *window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_set_child(GTK_WINDOW(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_window_present(GTK_WINDOW(window));
    loop = g_main_loop_new(NULL, FALSE);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_object_unref(settings);
    g_object_unref(session);
    g_free(data);
    g_free(cache);
    return 0;
}
