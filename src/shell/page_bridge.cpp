#include "shell/page_bridge.hpp"

#include <exception>
#include <utility>

#include "shell/acl/access_test.hpp"
#include "shell/app_core.hpp"

namespace ovra::shell {
namespace page_bridge {

namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Fills the names that both sides of the channel must agree on.
std::string with_channel_names(std::string script) {
    script = replace_all(std::move(script), "$REQUEST", kRequestEvent);
    script = replace_all(std::move(script), "$REPLY", kReplyEvent);
    script = replace_all(std::move(script), "$GLOBAL", kPageGlobal);
    script = replace_all(std::move(script), "$HELLO", kHelloEvent);
    script = replace_all(std::move(script), "$READY", kReadyEvent);
    script = replace_all(std::move(script), "$MAX_LENGTH", std::to_string(kMaxMessageBytes));
    script = replace_all(std::move(script), "$OVERSIZED", kOversizedCall);
    script = replace_all(std::move(script), "$MALFORMED", kMalformedCall);
    return script;
}

}  // namespace

std::string with_page_global(std::string script) {
    return replace_all(std::move(script), "$GLOBAL", kPageGlobal);
}

std::string bridge_script(const PageTransport& transport) {
    // It runs before any script of the page (in a world of its own, or first
    // in the top frame), so the references it takes up front are the
    // originals; nothing a later document does to its own globals can matter.
    static const std::string script = with_channel_names(R"js((function () {
  'use strict';
  var post = ($POST);
  if (typeof post !== 'function') return;
  var doc = document;
  var stringify = JSON.stringify, parse = JSON.parse;
  function answer(text) {
    doc.dispatchEvent(new CustomEvent('$REPLY', {detail: text}));
  }
  doc.addEventListener('$REQUEST', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    var id;
    try { id = parse(text).id; } catch (e) { return; }
    // UTF-16 units never outnumber UTF-8 bytes, so this spares the channel
    // only calls that the shell would refuse anyway.
    if (text.length > $MAX_LENGTH) {
      answer(stringify({id: id, ok: false, value: '$OVERSIZED'}));
      return;
    }
    // Every reply must name its call, or the page's promise would never
    // settle: one that does not is turned into a refusal that does.
    var named = '{"id":' + stringify(id) + ',';
    post(text).then(function (reply) {
      if (typeof reply === 'string' && reply.lastIndexOf(named, 0) === 0) answer(reply);
      else answer(stringify({id: id, ok: false, value: '$MALFORMED'}));
    }, function (error) {
      answer(stringify({id: id, ok: false, value: String((error && error.message) || error)}));
    });
  });
  function announce() { doc.dispatchEvent(new CustomEvent('$READY')); }
  doc.addEventListener('$HELLO', announce);
  announce();
})();
)js");
    return replace_all(script, "$POST", transport.post_function);
}

const std::string& shell_page_script() {
    // Runs before any other script of the document, so the references it takes
    // are the document's originals. A refused call rejects with the refusal
    // text itself (a string), as the page receives it from the shell.
    static const std::string script = with_channel_names(R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '$GLOBAL')) return;
  var doc = document;
  var stringify = JSON.stringify, parse = JSON.parse;
  var PromiseCtor = Promise, CustomEventCtor = CustomEvent;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var pending = Object.create(null);
  var nextId = 1;
  var listening = false, held = [];
  function send(text) { dispatch.call(doc, new CustomEventCtor('$REQUEST', {detail: text})); }
  doc.addEventListener('$READY', function () {
    if (listening) return;
    listening = true;
    var waiting = held;
    held = null;
    for (var i = 0; i < waiting.length; i++) send(waiting[i]);
  });
  doc.addEventListener('$REPLY', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    var reply;
    try { reply = parse(text); } catch (e) { return; }
    if (!reply || typeof reply.id !== 'number') return;
    var entry = pending[reply.id];
    if (!entry) return;
    delete pending[reply.id];
    if (reply.ok === true) entry.resolve(reply.value); else entry.reject(reply.value);
  });
  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      var id = nextId++;
      var text;
      try {
        text = stringify({id: id, cmd: String(command), payload: args === undefined ? {} : args});
      } catch (error) {
        reject(String((error && error.message) || error));
        return;
      }
      pending[id] = {resolve: resolve, reject: reject};
      if (listening) send(text); else held.push(text);
    });
  }
  Object.defineProperty(window, '$GLOBAL', {
    value: Object.freeze({invoke: invoke}), enumerable: false, configurable: false, writable: false
  });
  dispatch.call(doc, new CustomEventCtor('$HELLO'));
})();
)js");
    return script;
}

std::string unanswered_text(std::string_view command) {
    return "Command " + std::string(command) + " returned no answer";
}

}  // namespace page_bridge

namespace {

// Text that is not UTF-8 (a system error message, say) must not make the
// reply itself fail; it reaches the page with replacement characters.
std::string reply_text(Json id, bool ok, Json value) {
    return Json{{"id", std::move(id)}, {"ok", ok}, {"value", std::move(value)}}.dump(
        -1, ' ', false, Json::error_handler_t::replace);
}

// Whether no array or object in the JSON text lies deeper than `limit`. The
// JSON reader parses without recursion, but copying, printing and releasing a
// value recurse once per level, so a deep enough payload would overflow the
// stack of the thread that touches it.
bool nesting_within(const std::string& text, int limit) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The id of a request that cannot be read as a whole (too large, too deep,
// not valid JSON text), read from its start, where the page side always puts
// it: {"id":<digits>, ... Null when the start is not of that form.
Json leading_id(const std::string& message) {
    constexpr std::string_view kStart = R"({"id":)";
    if (message.compare(0, kStart.size(), kStart) != 0) return nullptr;
    std::uint64_t id = 0;
    std::size_t at = kStart.size(), digits = 0;
    // Up to 15 digits: every such number survives the page's own doubles exactly.
    for (; at < message.size() && digits < 16; ++at, ++digits) {
        const char c = message[at];
        if (c < '0' || c > '9') break;
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits == 0 || digits > 15 || at >= message.size()) return nullptr;
    if (message[at] != ',' && message[at] != '}') return nullptr;
    if (digits > 1 && message[kStart.size()] == '0') return nullptr;
    return id;
}

}  // namespace

void dispatch_page_message(AppCore& core, const std::string& window_label,
                           const std::string& page_address, const std::string& message,
                           PageMessageReply reply) {
    // Whatever is wrong with a message, its reply names the call wherever the
    // text lets it: the page's promise then settles with the refusal.
    if (message.size() > page_bridge::kMaxMessageBytes) {
        reply(reply_text(leading_id(message), false, page_bridge::kOversizedCall));
        return;
    }
    Json request = nesting_within(message, page_bridge::kMaxNesting)
                       ? Json::parse(message, nullptr, /*allow_exceptions=*/false)
                       : Json(Json::value_t::discarded);
    Json id = request.is_object() && request.contains("id") ? request["id"] : leading_id(message);
    if (request.is_discarded() || !request.is_object() || !id.is_number() ||
        !request.contains("cmd") || !request["cmd"].is_string()) {
        reply(reply_text(id, false, page_bridge::kMalformedCall));
        return;
    }
    const std::string command = request["cmd"].get<std::string>();
    // Moved, not copied: a payload may be as large as the whole message.
    Json payload = request.contains("payload") ? std::move(request["payload"]) : Json(nullptr);

    // The shell serves no page of its own, so no caller is local (see AppCore).
    CallerInfo caller{window_label, page_address, /*local=*/false};
    auto responder = [reply = std::move(reply), id](bool ok, Json value) {
        reply(reply_text(id, ok, std::move(value)));
    };
    // Without a gate nothing is let through. The decision goes with the call.
    CallAccess access = core.access_gate() ? core.access_gate()(caller, command) : CallAccess();
    CommandInvocation call(AppHandle(core.shared_from_this()), command, std::move(payload),
                           std::move(caller), std::move(responder), std::move(access));
    if (!call.access().allowed()) {
        const std::string& refusal = call.access().refusal();
        call.reject(refusal.empty() ? acl::not_allowed_message(command) : refusal);
        return;
    }
    const acl::CommandTarget& target = call.access().target();
    try {
        if (target.plugin) {
            Plugin* plugin = core.plugin(target.module);
            if (!(plugin && plugin->handle_command(target.name, call)) && !call.answered()) {
                call.reject(acl::not_found_message(target));
            }
            return;
        }
        if (!(core.command_handler() && core.command_handler()(call)) && !call.answered()) {
            call.reject(acl::not_found_message(target));
        }
    } catch (const std::exception& error) {
        // A handler's fault fails its own call, not the window's event loop.
        if (!call.answered()) call.reject(error.what());
    } catch (...) {
        if (!call.answered()) call.reject("command failed");
    }
}

}  // namespace ovra::shell
