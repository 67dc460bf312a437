// Which documents may show modal UI, as plain data: the rule travels to the
// web view's own processes, which read it without the rest of the shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ovra::shell {

// The documents that may show modal UI (alert, confirm, prompt, print, a
// before-unload prompt): those of http and https origins whose host is one of
// `hosts` or ends in one of `suffixes`, compared byte for byte with the
// parser's host form. Data rather than a hook: the web view applies it inside
// its own processes, where nothing can wait for the application.
struct ModalUiHosts {
    std::vector<std::string> hosts;
    std::vector<std::string> suffixes;
    bool operator==(const ModalUiHosts&) const = default;
};

// `origin` is a document's serialised origin, "scheme://host[:port]", or
// "null" for an opaque one (data:, a sandboxed frame).
inline bool keeps_modal_ui(const ModalUiHosts& rule, std::string_view origin) {
    const std::size_t sep = origin.find("://");
    if (sep == std::string_view::npos) return false;
    const std::string_view scheme = origin.substr(0, sep);
    if (scheme != "https" && scheme != "http") return false;
    std::string_view host = origin.substr(sep + 3);
    if (host.empty() || host.front() == '[') return false;  // IP-literal hosts are never listed
    host = host.substr(0, host.find(':'));
    for (const auto& h : rule.hosts) {
        if (host == h) return true;
    }
    for (const auto& s : rule.suffixes) {
        if (host.size() >= s.size() && host.substr(host.size() - s.size()) == s) return true;
    }
    return false;
}

}  // namespace ovra::shell
