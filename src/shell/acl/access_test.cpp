/*
 * Decides whether a page's command call may run. check_access splits the command text with
 * parse_command, collects the allowed grants whose caller kind and label fit, and refuses when a
 * grant is required and none fits. is_local_page classifies a page address, and the message
 * helpers give the failure texts.
 */
#include "shell/acl/access_test.hpp"

namespace ovra::shell::acl {
namespace {

bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

std::string host_text(const url::Url& address) {
    return address.host ? address.host->serialize() : std::string();
}

// A local-page grant admits only a LocalCaller; any other context is a RemotePage, which admits
// only a RemoteCaller whose full address its origin pattern matches.
bool caller_fits(const CallerContext& context, const Caller& caller) {
    if (std::holds_alternative<LocalPage>(context)) {
        return std::holds_alternative<LocalCaller>(caller);
    }
    const auto* remote = std::get_if<RemoteCaller>(&caller);
    if (remote == nullptr) return false;
    const auto& compiled = std::get<RemotePage>(context).origin.compiled;
    // A pattern that is missing or does not compile cannot be tested, which
    // counts as no match.
    return compiled != nullptr && compiled->test(remote->url);
}

bool any_matches(const std::vector<url_pattern::GlobPattern>& patterns, std::string_view label) {
    for (const auto& pattern : patterns) {
        if (pattern.matches(label)) return true;
    }
    return false;
}

bool grant_fits(const CommandGrant& grant, std::string_view window_label,
                std::string_view webview_label, const Caller& caller) {
    // A webview label match suffices without a window match, and the reverse; a grant with both
    // lists empty admits no one.
    return caller_fits(grant.caller, caller) &&
           (any_matches(grant.webview_patterns, webview_label) ||
            any_matches(grant.window_patterns, window_label));
}

}  // namespace

bool is_local_page(const url::Url& page, const LocalServing& serving) {
    if (is_web_scheme(page.scheme)) {
        const std::string host = host_text(page);
        // host_text gives "" for a page without a host, so the emptiness check keeps such a page
        // from matching an empty local_host. For a custom protocol "asset", the host must be
        // "asset.localhost".
        if (!host.empty() && host == serving.local_host) return true;
        for (const auto& protocol : serving.custom_protocols) {
            if (host == protocol + ".localhost") return true;
        }
    }
    // This check holds for any scheme and compares only scheme, host presence, host text and port.
    if (serving.base_address) {
        const url::Url& base = *serving.base_address;
        if (page.scheme == base.scheme && page.host.has_value() == base.host.has_value() &&
            host_text(page) == host_text(base) && page.port == base.port) {
            return true;
        }
    }
    return false;
}

CommandTarget parse_command(std::string_view command) {
    CommandTarget target;
    if (command.substr(0, kPluginCommandPrefix.size()) != kPluginCommandPrefix) {
        target.name = std::string(command);
        return target;
    }
    target.plugin = true;
    // "plugin:fs|read|x" gives module "fs" and name "read"; "plugin:fs" gives module "fs" and an
    // empty name.
    std::string_view rest = command.substr(kPluginCommandPrefix.size());
    const auto bar = rest.find('|');
    target.module = std::string(rest.substr(0, bar));
    if (bar != std::string_view::npos) {
        const std::string_view after = rest.substr(bar + 1);
        target.name = std::string(after.substr(0, after.find('|')));
    }
    return target;
}

AccessDecision check_access(const AccessTable& table, std::string_view command,
                            std::string_view window_label, std::string_view webview_label,
                            const Caller& caller) {
    AccessDecision decision;
    decision.target = parse_command(command);

    // Byte for byte: a key that differs only in case is another key.
    const std::string key(command);
    // A key listed in denied yields no grants whatever allowed holds, so it is refused whenever a
    // grant is required.
    if (table.denied.find(key) == table.denied.end()) {
        if (auto entry = table.allowed.find(key); entry != table.allowed.end()) {
            for (const auto& grant : entry->second) {
                if (grant_fits(grant, window_label, webview_label, caller)) {
                    decision.grants.push_back(&grant);
                }
            }
        }
    }

    // Only a local caller of an application command, with no application manifest declared, passes
    // without a fitting grant; its grant list is then empty.
    const bool grant_required = decision.target.plugin ||
                                std::holds_alternative<RemoteCaller>(caller) ||
                                table.app_manifest_declared;
    if (grant_required && decision.grants.empty()) {
        decision.refusal = not_allowed_message(command);
        return decision;
    }
    decision.allowed = true;
    if (decision.target.plugin) {
        if (auto scope = table.plugin_scopes.find(decision.target.module);
            scope != table.plugin_scopes.end()) {
            decision.plugin_scope = &scope->second;
        }
    }
    return decision;
}

std::string not_allowed_message(std::string_view command) {
    std::string text = "Command ";
    text.append(command).append(" not allowed by ACL");
    return text;
}

std::string not_found_message(const CommandTarget& target) {
    std::string text = "Command ";
    text.append(target.name).append(" not found");
    return text;
}

}  // namespace ovra::shell::acl
