#include "lib/window_factory.hpp"

#include "lib/downloads.hpp"
#include "lib/host_rule.hpp"
#include "lib/new_window.hpp"
#include "lib/page_script.hpp"
#include "lib/product.hpp"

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
    builder.set_title(std::string(PRODUCT_NAME))
        .set_inner_size(WINDOW_WIDTH, WINDOW_HEIGHT)
        .set_shadow(true)
        .add_page_script(std::string(PAGE_SCRIPT), /*main_frame_only=*/true)
        .set_navigation_hook(filter_navigation)
        // Only the product's own hosts may ask the user for a password.
        .set_credential_hook(is_product_host)
        .set_download_policy(download_policy())
        .set_new_window_hook([hook_app = std::move(hook_app)](
                                 const url::Url& address, const shell::WindowFeatures& features) {
            return handle_new_window_request(hook_app, address, features);
        });
    return shell::build_window(std::move(builder));
}

}  // namespace ovra
