#include "client/new_window.hpp"

#include "client/host_rule.hpp"
#include "client/window_factory.hpp"

namespace ovra {

void open_in_new_window(const shell::App& app, const url::Url& address) {
    // Both branches get the parser's form of the address, never a page's raw text.
    const std::string text = address.href();
    if (is_product_address(address)) {
        // A window that cannot be made leaves no trace.
        (void)create_window(app, text);
    } else {
        (void)shell::open_in_browser(app, text);
    }
}

shell::NewWindowDecision handle_new_window_request(const shell::WeakAppHandle& app,
                                                   const url::Url& address,
                                                   const shell::WindowFeatures& /*features*/) {
    // Without a running application there is nothing to open anything in.
    if (auto running = app.lock()) open_in_new_window(*running, address);
    return shell::NewWindowDecision::Deny;
}

}  // namespace ovra
