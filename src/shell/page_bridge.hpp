// The channel between a page and the shell.
//
// Only the bridge script can reach the native message channel, which the
// backend supplies (PageTransport): on WebKitGTK both live in an isolated
// script world of the top frame, so neither sub-frames nor the page's own
// scripts see the channel. The page side talks to the bridge script through
// two DOM events on `document` whose `detail` is JSON text (strings are the one
// kind of value that crosses script worlds unchanged):
//
//   request  (page -> bridge): {"id": <number>, "cmd": <text>, "payload": <JSON>}
//   reply    (bridge -> page): {"id": <same number>, "ok": <bool>, "value": <JSON>}
//
// `ok` false means the page's promise rejects with `value` (a text). The shell
// identifies the caller itself (window label, main-frame address); nothing in
// the request names it.
//
// In the page's own (main) world, the shell's page script, which runs before
// every other, keeps the pending calls and offers them to the later scripts
// as `window.__shellIpc.invoke(command, args)`: the plug-ins' scripts use it
// directly, and the bridge scripts build the page-facing `ScriptBridge` on it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/backend.hpp"

namespace ovra::shell::page_bridge {

inline constexpr const char* kScriptWorld = "shell-bridge";
inline constexpr const char* kMessageHandler = "shellIpc";
inline constexpr const char* kRequestEvent = "shell-ipc-request";
inline constexpr const char* kReplyEvent = "shell-ipc-reply";
// Whichever of the two worlds' scripts runs first, the page side holds its
// calls until the bridge side has said that it listens: the bridge announces
// itself when it starts, and again whenever the page side asks.
inline constexpr const char* kHelloEvent = "shell-ipc-hello";
inline constexpr const char* kReadyEvent = "shell-ipc-ready";
inline constexpr const char* kPageGlobal = "__shellIpc";
// Fills in the name of the page global for every "$GLOBAL" in a page script.
std::string with_page_global(std::string script);
// The largest request text the shell reads; a larger one is answered with
// kOversizedCall and never parsed.
inline constexpr std::size_t kMaxMessageBytes = 1 << 20;
// The deepest nesting of arrays and objects that a request may hold; a deeper
// one is answered with kMalformedCall.
inline constexpr int kMaxNesting = 128;

// The bridge script (top frame, document start), over the backend's channel.
std::string bridge_script(const PageTransport& transport);
// The shell's own page script (main world, top frame, first of all scripts):
// the call protocol behind `window.__shellIpc`.
const std::string& shell_page_script();

// Refusal and error texts that reach the page.
std::string unanswered_text(std::string_view command);
inline constexpr const char* kMalformedCall = "malformed page call";
inline constexpr const char* kOversizedCall = "page call too large";

}  // namespace ovra::shell::page_bridge
