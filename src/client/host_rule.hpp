// Which addresses belong to the product, and the navigation filter built on it.
#pragma once

#include "shell/shell.hpp"
#include "url/url.hpp"

namespace ovra {

// True when the address has a host equal to PRODUCT_HOST or ending in
// PRODUCT_DOMAIN_SUFFIX. Only the host counts: scheme, port and path never do.
bool is_product_host(const url::Url& address);

// A product page that a client window may show: http or https on a product
// host. A product host under any other scheme (javascript:, file:, ftp:, a
// program's own scheme) is not the product's page, whatever its host says.
bool is_product_address(const url::Url& address);

// The navigation hook of every client window: product addresses proceed; any
// other address is offered to the system (which takes only what may leave the
// client) and the navigation is cancelled. The hook holds its application
// weakly, as the new-window hook does: it lives in the backend, which the
// application owns.
bool filter_navigation(const shell::WeakAppHandle& app, const url::Url& address);

}  // namespace ovra
