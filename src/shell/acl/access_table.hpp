// The run-time access table: a capability resolved against the permission
// manifests into, per command key, the grants that admit its callers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "shell/acl/manifest.hpp"
#include "url_pattern/glob.hpp"
#include "url_pattern/url_pattern.hpp"

namespace ovra::shell::acl {

// A pattern over full page addresses. The text is kept as written; the
// compiled form is shared read-only.
struct OriginPattern {
    std::string text;
    std::shared_ptr<const url_pattern::UrlPattern> compiled;
};

// A page that the shell serves from the application itself.
struct LocalPage {};
// A page loaded from elsewhere, admitted when its address matches `origin`.
struct RemotePage {
    OriginPattern origin;
};
using CallerContext = std::variant<LocalPage, RemotePage>;

// One admitted kind of caller for one command.
struct CommandGrant {
    CallerContext caller;
    std::vector<url_pattern::GlobPattern> window_patterns;
    std::vector<url_pattern::GlobPattern> webview_patterns;
    std::optional<std::uint64_t> scope;  // key into AccessTable::command_scopes
};

// Scope values that a module applies to its commands.
struct PluginScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};
using CommandScope = PluginScope;

using GrantMap = std::map<std::string, std::vector<CommandGrant>>;

struct AccessTable {
    ManifestMap manifests;
    GrantMap allowed;
    GrantMap denied;
    std::map<std::uint64_t, CommandScope> command_scopes;
    std::map<std::string, PluginScope> plugin_scopes;
    bool app_manifest_declared = false;
};

// Takes every part by value and freezes the table: nothing changes it afterwards.
std::shared_ptr<const AccessTable> new_access_table(
    ManifestMap manifests, GrantMap allowed, GrantMap denied,
    std::map<std::uint64_t, CommandScope> command_scopes,
    std::map<std::string, PluginScope> plugin_scopes, bool app_manifest_declared);

// Compiles an origin pattern, keeping an unchanged copy of its text. The error
// is a readable account of why the text does not compile.
Result<OriginPattern, std::string> compile_origin_pattern(std::string_view text);
// Compiles a window or webview label glob.
Result<url_pattern::GlobPattern, std::string> compile_label_pattern(std::string_view text);

}  // namespace ovra::shell::acl
