// GTK4 gives windows icons only by themed name. The description's RGBA pixels
// are therefore written as a PNG into a private icon folder under the user's
// runtime directory (the cache directory when the session has none), that
// folder joins the icon theme's search path, and the
// icon's name becomes the default icon name of every window.
#include <string>

#include "shell/gtk/gtk_backend.hpp"

namespace ovra::shell::gtk {

bool install_default_window_icon(const std::string& icon_name, const WindowIcon& icon) {
    const std::size_t expected = std::size_t{icon.width} * icon.height * 4;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) return false;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;

    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    // Straight (not premultiplied) alpha, rows top to bottom, as the description holds them.
    GdkTexture* texture =
        gdk_memory_texture_new(static_cast<int>(icon.width), static_cast<int>(icon.height),
                               GDK_MEMORY_R8G8B8A8, pixels, icon.width * 4);
    g_bytes_unref(pixels);
    GBytes* png = gdk_texture_save_to_png_bytes(texture);
    g_object_unref(texture);

    // GTK finds an application's icon only inside a theme folder; the system's
    // hicolor theme index declares the size folders (32x32 among them).
    gchar* dir = g_build_filename(g_get_user_runtime_dir(), icon_name.c_str(), "icons", nullptr);
    const std::string size = std::to_string(icon.width) + "x" + std::to_string(icon.height);
    gchar* apps = g_build_filename(dir, "hicolor", size.c_str(), "apps", nullptr);
    const std::string file_name = icon_name + ".png";
    gchar* path = g_build_filename(apps, file_name.c_str(), nullptr);
    bool ok = g_mkdir_with_parents(apps, 0700) == 0;
    if (ok) {
        gsize size = 0;
        const auto* data = static_cast<const gchar*>(g_bytes_get_data(png, &size));
        // Written to a temporary file and renamed, so another process of the
        // same application never reads half an icon.
        ok = g_file_set_contents_full(path, data, static_cast<gssize>(size),
                                      G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
    }
    g_bytes_unref(png);
    if (ok) {
        GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
        gtk_icon_theme_add_search_path(theme, dir);
        gtk_window_set_default_icon_name(icon_name.c_str());
    }
    g_free(path);
    g_free(apps);
    g_free(dir);
    return ok;
}

}  // namespace ovra::shell::gtk
