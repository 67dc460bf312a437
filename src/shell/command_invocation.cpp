#include <utility>

#include "shell/page_bridge.hpp"
#include "shell/shell.hpp"

namespace ovra::shell {

CommandInvocation::CommandInvocation(AppHandle app, std::string command, InvokePayload payload,
                                     CallerInfo caller, Responder responder)
    : app_(std::move(app)),
      command_(std::move(command)),
      payload_(std::move(payload)),
      caller_(std::move(caller)),
      responder_(std::move(responder)) {}

CommandInvocation::~CommandInvocation() {
    // Every page call gets a reply, also when its handler forgot to give one.
    if (!answered_) reject(page_bridge::unanswered_text(command_));
}

void CommandInvocation::resolve(Json value) {
    if (answered_) return;
    answered_ = true;
    if (responder_) responder_(true, std::move(value));
}

void CommandInvocation::reject(std::string error_text) {
    if (answered_) return;
    answered_ = true;
    if (responder_) responder_(false, Json(std::move(error_text)));
}

}  // namespace ovra::shell
