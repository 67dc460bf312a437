// The network session's proxies: the environment's, as the update check
// takes them, rather than WebKit's default (GIO's resolver, which here reads
// the variables by rules of its own or the desktop's settings instead).
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/gtk/environment_proxy.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace ovra::shell::gtk {

void use_environment_proxies(WebKitNetworkSession* session, SessionProxies& session_proxies) {
    const EnvironmentProxies proxies =
        proxies_from_environment([](const char* name) { return std::getenv(name); });
    session_proxies = proxies.authorities();
    if (proxies.empty()) {
        webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
                                                  nullptr);
        return;
    }
    std::vector<const char*> direct;
    for (const auto& host : proxies.direct_hosts) direct.push_back(host.c_str());
    direct.push_back(nullptr);
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(
        proxies.fallback.empty() ? nullptr : proxies.fallback.c_str(), direct.data());
    for (const auto& [scheme, address] : proxies.by_scheme) {
        webkit_network_proxy_settings_add_proxy_for_scheme(settings, scheme.c_str(),
                                                           address.c_str());
    }
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

bool is_session_proxy(const SessionProxies& proxies, WebKitSecurityOrigin* origin) {
    const char* host = webkit_security_origin_get_host(origin);
    if (!host) return false;
    guint16 port = webkit_security_origin_get_port(origin);
    // The origin leaves out its protocol's default port.
    if (port == 0)
        port = g_strcmp0(webkit_security_origin_get_protocol(origin), "https") == 0 ? 443 : 80;
    gchar* lowered = g_ascii_strdown(host, -1);
    const std::string authority = std::string(lowered) + ":" + std::to_string(port);
    g_free(lowered);
    for (const auto& known : proxies) {
        if (known == authority) return true;
    }
    return false;
}

}  // namespace ovra::shell::gtk
