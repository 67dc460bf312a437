#include "lib/new_window.hpp"

#include "lib/host_rule.hpp"
#include "lib/window_factory.hpp"

namespace ovra {

shell::NewWindowDecision handle_new_window_request(const shell::AppHandle& app,
                                                   const url::Url& address,
                                                   const shell::WindowFeatures& /*features*/) {
    const std::string text = address.href();
    if (is_product_host(address)) {
        // A window that cannot be made leaves no trace; the request is refused anyway.
        (void)create_window(app, text);
    } else {
        (void)shell::open_in_browser(text);
    }
    return shell::NewWindowDecision::Deny;
}

}  // namespace ovra
