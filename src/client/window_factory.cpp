#include "client/window_factory.hpp"

#include "client/downloads.hpp"
#include "client/host_rule.hpp"
#include "client/new_window.hpp"
#include "client/page_script.hpp"
#include "client/product.hpp"

namespace ovra {

std::atomic<std::uint64_t> WINDOW_COUNTER{0};

std::string window_label(std::uint64_t n) {
    if (n == 0) return "main";
    return "window-" + std::to_string(n);
}

Result<shell::ClientWindow, shell::ShellError> create_window(const shell::App& app,
                                                             std::string_view url) {
    // First, before anything can fail: a failed creation still uses its number,
    // so no label is ever handed out twice.
    const std::uint64_t n = WINDOW_COUNTER.fetch_add(1, std::memory_order_seq_cst);
    std::string label = window_label(n);

    // The hook lives in the backend that the application owns: a strong
    // handle in it would keep the application alive for ever.
    shell::WeakAppHandle hook_app(app);

    auto parsed = url::parse_url(url);
    if (!parsed) {
        // Callers only pass absolute addresses; refuse rather than load something else.
        return fail(shell::ShellError{shell::ShellErrorKind::Window, "invalid window address"});
    }

    auto builder = shell::new_window_builder(app, std::move(label), std::move(parsed).value());
    builder.set_title(std::string(kWindowTitle))
        .set_inner_size(kWindowWidth, kWindowHeight)
        .set_shadow(true)
        .add_page_script(std::string(PAGE_SCRIPT), /*main_frame_only=*/true)
        .set_navigation_hook([nav_app = hook_app](const url::Url& address) {
            return filter_navigation(nav_app, address);
        })
        // Only the product's own hosts may ask the user for a password.
        .set_credential_hook(is_product_host)
        // Only the product's own documents may show modal UI; a frame of
        // another site shows nothing. The same rule as is_product_host, as data.
        .set_modal_ui_hosts({{std::string(PRODUCT_HOST)}, {std::string(PRODUCT_DOMAIN_SUFFIX)}})
        .set_download_policy(download_policy())
        .set_new_window_hook([hook_app = std::move(hook_app)](
                                 const url::Url& address, const shell::WindowFeatures& features) {
            return handle_new_window_request(hook_app, address, features);
        });
    return shell::build_window(std::move(builder));
}

}  // namespace ovra
