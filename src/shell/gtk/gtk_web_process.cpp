// The web-process side of the windows' guards: where WebKit finds the shell's
// extension (web_process_extension.cpp) and the rule it is started with.
#include <optional>
#include <string>

#include "common/process.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace ovra::shell::gtk {
namespace {

constexpr const char* kExtensionFolder = "web-process";
constexpr const char* kExtensionFile = "libovra-web-process.so";

GVariant* string_array(const std::vector<std::string>& items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& item : items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
}

// Emitted before each web process starts, so every process gets the rule.
void on_initialize_extensions(WebKitWebContext* context, gpointer data) {
    const auto& s = *static_cast<const WebProcessRule*>(data);
    if (!s.rule) return;
    webkit_web_context_set_web_process_extensions_directory(context, s.folder.c_str());
    GVariant* tuple[] = {string_array(s.rule->hosts), string_array(s.rule->suffixes)};
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        context, g_variant_new_tuple(tuple, 2));
}

Result<std::string, ShellError> extension_folder() {
    auto exe = current_executable_path();
    if (!exe) {
        return fail(ShellError{ShellErrorKind::Runtime,
                               "cannot find the program's folder: " + exe.error().message()});
    }
    const auto folder = exe.value().parent_path() / kExtensionFolder;
    // A window whose guard would not load is not opened at all.
    if (!g_file_test((folder / kExtensionFile).c_str(), G_FILE_TEST_IS_REGULAR)) {
        return fail(ShellError{ShellErrorKind::Runtime, "the web-process extension is missing: " +
                                                            (folder / kExtensionFile).string()});
    }
    return folder.string();
}

}  // namespace

WebProcessRule::~WebProcessRule() {
    if (handler) g_signal_handler_disconnect(webkit_web_context_get_default(), handler);
}

Result<void, ShellError> use_modal_ui_hosts(WebProcessRule& s,
                                            const std::optional<ModalUiHosts>& rule) {
    if (s.decided) {
        if (rule == s.rule) return Ok{};
        // The running web processes were started with the first window's rule.
        return fail(
            ShellError{ShellErrorKind::Window, "every window must name the same modal UI hosts"});
    }
    if (rule) {
        auto folder = extension_folder();
        if (!folder) return fail(std::move(folder).error());
        s.folder = std::move(folder).value();
        WebKitWebContext* context = webkit_web_context_get_default();
        // The web process's sandbox sees only what it is given.
        webkit_web_context_add_path_to_sandbox(context, s.folder.c_str(), TRUE);
        s.handler = g_signal_connect(context, "initialize-web-process-extensions",
                                     G_CALLBACK(on_initialize_extensions), &s);
    }
    s.decided = true;
    s.rule = rule;
    return Ok{};
}

}  // namespace ovra::shell::gtk
