#include "shell/page_bridge.hpp"

#include <utility>

#include "shell/app_core.hpp"

namespace ovra::shell {
namespace page_bridge {

const std::string& bridge_script() {
    // The world is isolated, so the page cannot have replaced anything this
    // script uses; references are still taken up front so that nothing a later
    // document does to its own globals can matter.
    static const std::string script = std::string(R"js((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[')js") +
                                      kMessageHandler +
                                      R"js('];
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var doc = document;
  var stringify = JSON.stringify, parse = JSON.parse;
  function answer(text) {
    doc.dispatchEvent(new CustomEvent(')js" +
                                      kReplyEvent +
                                      R"js(', {detail: text}));
  }
  doc.addEventListener(')js" + kRequestEvent +
                                      R"js(', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    var id;
    try { id = parse(text).id; } catch (e) { return; }
    post(text).then(answer, function (error) {
      answer(stringify({id: id, ok: false, value: String((error && error.message) || error)}));
    });
  });
})();
)js";
    return script;
}

std::string not_allowed_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

std::string unanswered_text(std::string_view command) {
    return "Command " + std::string(command) + " returned no answer";
}

}  // namespace page_bridge

namespace {

// Splits "plugin:<module>|<name>[|...]" into module and name.
bool split_plugin_command(const std::string& command, std::string& module, std::string& name) {
    static constexpr std::string_view prefix = "plugin:";
    if (command.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = command.substr(prefix.size());
    const auto bar = rest.find('|');
    module = rest.substr(0, bar);
    if (bar == std::string::npos) {
        name.clear();
    } else {
        const auto next = rest.find('|', bar + 1);
        name = rest.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
    }
    return true;
}

}  // namespace

void dispatch_page_message(AppCore& core, const std::string& window_label,
                           const std::string& page_address, const std::string& message,
                           PageMessageReply reply) {
    Json id = nullptr;
    Json request = Json::parse(message, nullptr, /*allow_exceptions=*/false);
    if (request.is_object() && request.contains("id")) id = request["id"];
    if (request.is_discarded() || !request.is_object() || !id.is_number() ||
        !request.contains("cmd") || !request["cmd"].is_string()) {
        reply(Json{{"id", id}, {"ok", false}, {"value", page_bridge::kMalformedCall}}.dump());
        return;
    }
    const std::string command = request["cmd"].get<std::string>();
    Json payload = request.contains("payload") ? request["payload"] : Json(nullptr);

    CallerInfo caller{window_label, page_address, /*local=*/false};
    auto responder = [reply = std::move(reply), id](bool ok, Json value) {
        reply(Json{{"id", id}, {"ok", ok}, {"value", std::move(value)}}.dump());
    };
    CommandInvocation call(AppHandle(core.shared_from_this()), command, std::move(payload),
                           std::move(caller), std::move(responder));

    if (!core.access_gate() || !core.access_gate()(call.caller(), command)) {
        call.reject(page_bridge::not_allowed_text(command));
        return;
    }
    std::string module, name;
    if (split_plugin_command(command, module, name)) {
        Plugin* plugin = core.plugin(module);
        if (!(plugin && plugin->handle_command(name, call)) && !call.answered()) {
            call.reject(page_bridge::not_found_text(name));
        }
        return;
    }
    if (!(core.command_handler() && core.command_handler()(call)) && !call.answered()) {
        call.reject(page_bridge::not_found_text(command));
    }
}

}  // namespace ovra::shell
