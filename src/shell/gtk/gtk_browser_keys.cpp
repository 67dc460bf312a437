// The browser keys of a client window: F5 / Ctrl+R reload, Ctrl+Shift+R (and
// Shift+F5, Ctrl+F5) reload past the cache, Ctrl+plus / Ctrl+minus / Ctrl+0
// and Ctrl+wheel zoom, Alt+Left / Alt+Right (and the Back and Forward keys)
// through history, Ctrl+P prints the page.
//
// The controllers sit on the GtkWindow in the capture phase, so they see the
// user's real input before the web view does and keep it from the page: a
// page's script can neither synthesise these keys (its events never leave the
// web process) nor swallow them, so a reload always reaches a page that
// misbehaves.
#include "shell/gtk/gtk_page_recovery.hpp"
#include "shell/zoom_level.hpp"

namespace ovra::shell::gtk {
namespace {

constexpr auto kModifiers = static_cast<GdkModifierType>(
    GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK);

enum class BrowserKey {
    None,
    Reload,
    HardReload,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    Back,
    Forward,
    Print
};

BrowserKey browser_key(guint keyval, GdkModifierType state) {
    const auto mods = static_cast<GdkModifierType>(state & kModifiers);
    const bool plain = mods == 0;
    const bool ctrl = mods == GDK_CONTROL_MASK;
    const bool shift = mods == GDK_SHIFT_MASK;
    const bool ctrl_shift = mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    const bool alt = mods == GDK_ALT_MASK;
    switch (gdk_keyval_to_lower(keyval)) {
        case GDK_KEY_F5:
            if (plain) return BrowserKey::Reload;
            return ctrl || shift ? BrowserKey::HardReload : BrowserKey::None;
        case GDK_KEY_Refresh:
        case GDK_KEY_Reload:
            return plain ? BrowserKey::Reload : BrowserKey::None;
        case GDK_KEY_r:
            if (ctrl) return BrowserKey::Reload;
            return ctrl_shift ? BrowserKey::HardReload : BrowserKey::None;
        // Plus and its key's other symbol: on many layouts "+" needs Shift.
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add:
            return ctrl || ctrl_shift ? BrowserKey::ZoomIn : BrowserKey::None;
        case GDK_KEY_minus:
        case GDK_KEY_underscore:
        case GDK_KEY_KP_Subtract:
            return ctrl || ctrl_shift ? BrowserKey::ZoomOut : BrowserKey::None;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
        case GDK_KEY_KP_Insert:
            return ctrl ? BrowserKey::ZoomReset : BrowserKey::None;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return alt ? BrowserKey::Back : BrowserKey::None;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return alt ? BrowserKey::Forward : BrowserKey::None;
        case GDK_KEY_Back:
            return plain ? BrowserKey::Back : BrowserKey::None;
        case GDK_KEY_Forward:
            return plain ? BrowserKey::Forward : BrowserKey::None;
        case GDK_KEY_p:
            return ctrl ? BrowserKey::Print : BrowserKey::None;
        default:
            return BrowserKey::None;
    }
}

void zoom(WebKitWebView* view, int steps) {
    const double level =
        steps == 0 ? kDefaultZoom : step_zoom(webkit_web_view_get_zoom_level(view), steps);
    webkit_web_view_set_zoom_level(view, level);
}

// WebKit's print operation, started from the window rather than by the page:
// the page's own print() is a request of the page's and goes its own way.
// Run from the main loop, outside the key's event handling, since the dialog
// may run a loop of its own.
gboolean print_page(gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(data);
    if (auto* window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view)))) {
        WebKitPrintOperation* operation = webkit_print_operation_new(view);
        webkit_print_operation_run_dialog(operation, window);
        g_object_unref(operation);
    }
    return G_SOURCE_REMOVE;
}

gboolean on_key_pressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                        gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(data);
    switch (browser_key(keyval, state)) {
        case BrowserKey::None:
            return FALSE;
        case BrowserKey::Reload:
            reload_by_user(view, /*bypass_cache=*/false);
            break;
        case BrowserKey::HardReload:
            reload_by_user(view, /*bypass_cache=*/true);
            break;
        case BrowserKey::ZoomIn:
            zoom(view, 1);
            break;
        case BrowserKey::ZoomOut:
            zoom(view, -1);
            break;
        case BrowserKey::ZoomReset:
            zoom(view, 0);
            break;
        case BrowserKey::Back:
            if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
            break;
        case BrowserKey::Forward:
            if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
            break;
        case BrowserKey::Print:
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, print_page, g_object_ref(view),
                            g_object_unref);
            break;
    }
    return TRUE;
}

gboolean on_scroll(GtkEventControllerScroll* controller, double, double dy, gpointer data) {
    const auto state = static_cast<GdkModifierType>(
        gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller)) &
        kModifiers);
    if (state != GDK_CONTROL_MASK || dy == 0) return FALSE;
    zoom(WEBKIT_WEB_VIEW(data), dy < 0 ? 1 : -1);
    return TRUE;
}

}  // namespace

void attach_browser_keys(GtkWindow* window, WebKitWebView* view) {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key_pressed), view);
    gtk_widget_add_controller(GTK_WIDGET(window), keys);

    GtkEventController* wheel =
        gtk_event_controller_scroll_new(static_cast<GtkEventControllerScrollFlags>(
            GTK_EVENT_CONTROLLER_SCROLL_VERTICAL | GTK_EVENT_CONTROLLER_SCROLL_DISCRETE));
    gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
    g_signal_connect(wheel, "scroll", G_CALLBACK(on_scroll), view);
    gtk_widget_add_controller(GTK_WIDGET(window), wheel);
}

}  // namespace ovra::shell::gtk
