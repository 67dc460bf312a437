#include "client/host_rule.hpp"

#include "client/product.hpp"
#include "shell/shell.hpp"

namespace ovra {

bool is_product_host(const url::Url& address) {
    // The parser has already lower-cased and IDNA-mapped the host; the rule is
    // deliberately a plain byte comparison on that form, with no trimming.
    const auto host = url::url_host(address);
    if (!host) return false;
    const std::string_view h = *host;
    if (h.size() == PRODUCT_HOST.size() && h == PRODUCT_HOST) return true;
    return h.size() >= PRODUCT_DOMAIN_SUFFIX.size() &&
           h.substr(h.size() - PRODUCT_DOMAIN_SUFFIX.size()) == PRODUCT_DOMAIN_SUFFIX;
}

bool is_product_address(const url::Url& address) {
    return (address.scheme == "https" || address.scheme == "http") && is_product_host(address);
}

bool filter_navigation(const shell::WeakAppHandle& app, const url::Url& address) {
    if (is_product_address(address)) return true;
    // The system's answer changes nothing: the navigation is cancelled either way.
    if (auto running = app.lock()) (void)shell::open_in_browser(*running, address.href());
    return false;
}

}  // namespace ovra
