/* A stand-in web-view program for checking the end-to-end sandbox on its own:
 * one GTK4 window with a WebKitGTK 6.0 view on argv[1]. Navigations to hosts
 * other than the start address's host are cancelled and handed to the
 * system's default handler, so the recorder path can be exercised without
 * the client. It exits 0 when its last window is closed. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit/webkit.h>

/* Holds the host of argv[1]. main copies it once, before any window exists, and every policy
   decision reads it. It stays NULL when argv[1] does not parse or has no host, and then no
   navigation counts as same-host. */
static char *start_host;

/* Acts only on navigation and new-window requests; any other decision type returns FALSE so WebKit
   applies its own default. A same-host navigation in this view goes ahead. A same-host new-window
   request is ignored, so no second window opens. Any other host is given to the system's default
   handler and ignored here. */
static gboolean on_decide_policy(WebKitWebView *view, WebKitPolicyDecision *decision,
                                 WebKitPolicyDecisionType type, gpointer user_data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction *action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    GUri *parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, NULL);
    const char *host = parsed ? g_uri_get_host(parsed) : NULL;
    /* A missing host never counts as the same, whether the address did not parse or has no host
       part. */
    gboolean same = host && start_host && strcmp(host, start_host) == 0;
    /* Each decision prints one line on stdout, flushed at once so a process reading the pipe sees
       it as it happens. */
    printf("navigation %s %s\n", same ? "allowed" : "handed-off", uri);
    fflush(stdout);
    if (parsed) g_uri_unref(parsed);
    /* Returning FALSE without a decision leaves the navigation to WebKit's default, which lets it
       proceed. */
    if (same && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    /* The launch result and any error are discarded; the decision is ignored either way. */
    if (!same) g_app_info_launch_default_for_uri(uri, NULL, NULL);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer user_data) {
    if (event == WEBKIT_LOAD_FINISHED) {
        printf("loaded %s\n", webkit_web_view_get_uri(view));
        fflush(stdout);
    }
}

static gboolean on_load_failed(WebKitWebView *view, WebKitLoadEvent event, char *uri, GError *error,
                               gpointer user_data) {
    /* Returning FALSE lets WebKit go on to its own handling of the failure after the line is
       printed. */
    printf("load-failed %s %s\n", uri, error->message);
    fflush(stdout);
    return FALSE;
}

static void on_activate(GtkApplication *app, gpointer url) {
    GtkWidget *window = gtk_application_window_new(app);
    /* The title comes from PROBE_TITLE when it is set, else "Probe". */
    gtk_window_set_title(GTK_WINDOW(window), g_getenv("PROBE_TITLE") ? g_getenv("PROBE_TITLE") : "Probe");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget *view = webkit_web_view_new();
    WebKitSettings *settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    /* Pages may open windows without a user gesture, so those requests reach on_decide_policy as
       new-window actions. */
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), NULL);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), NULL);
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check()) {
        fprintf(stderr, "probe: no display\n");
        /* 101 keeps a missing display apart from the usage error (2). */
        return 101;
    }
    GUri *parsed = g_uri_parse(argv[1], G_URI_FLAGS_NONE, NULL);
    /* g_strdup is needed because the host string belongs to parsed, which is released on the next
       line. */
    start_host = parsed ? g_strdup(g_uri_get_host(parsed)) : NULL;
    if (parsed) g_uri_unref(parsed);
    /* With no application id and NON_UNIQUE, each run is its own instance and never hands off to
       one already running. */
    GtkApplication *app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), argv[1]);
    /* GApplication sees only the program name, so it never reads argv[1] as an option or a file to
       open. The address reaches on_activate as the signal's user data instead. */
    char *args[] = {argv[0], NULL};
    /* Returns once the last window is closed. */
    int status = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    return status;
}
