// The product's address, host and domain: compiled in, compared byte by byte.
#pragma once

#include <string_view>

#include "config/permissions.hpp"

namespace ovra {

inline constexpr std::string_view PRODUCT_URL = "https://app.getovra.com";
inline constexpr std::string_view PRODUCT_HOST = "app.getovra.com";
inline constexpr std::string_view PRODUCT_DOMAIN_SUFFIX = ".getovra.com";

// The window title, the same for every window.
inline constexpr std::string_view kWindowTitle = "Ovra";

static_assert(PRODUCT_URL.size() == 23);
static_assert(PRODUCT_HOST.size() == 15);
static_assert(PRODUCT_DOMAIN_SUFFIX.size() == 12);
static_assert(PRODUCT_URL.substr(8) == PRODUCT_HOST);
static_assert(PRODUCT_HOST.substr(PRODUCT_HOST.size() - PRODUCT_DOMAIN_SUFFIX.size()) ==
              PRODUCT_DOMAIN_SUFFIX);

// The capability's origin patterns name the same host and domain.
static_assert(config::ORIGIN_PATTERN_PRODUCT_HOST.substr(8, PRODUCT_HOST.size()) == PRODUCT_HOST);
static_assert(config::ORIGIN_PATTERN_ANY_SUBDOMAIN.substr(9, PRODUCT_DOMAIN_SUFFIX.size()) ==
              PRODUCT_DOMAIN_SUFFIX);

}  // namespace ovra
