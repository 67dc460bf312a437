/*
 * Carries one page call and its reply. CommandInvocation holds the call's data and a shared
 * CallAnswer. CallAnswer's resolve, reject and destructor each reply through the responder, but
 * only when take_turn allows it. The destructor's reply is the unanswered text, so a call that is
 * dropped without an answer still reaches the page as a rejection.
 */
#include <utility>

#include "shell/page_bridge.hpp"
#include "shell/shell.hpp"

namespace ovra::shell {

CallAnswer::CallAnswer(std::string command, Responder responder)
    : command_(std::move(command)), responder_(std::move(responder)) {}

CallAnswer::~CallAnswer() {
    // Every page call gets a reply, also when its handler forgot to give one.
    if (take_turn() && responder_) {
        responder_(false, Json(page_bridge::unanswered_text(command_)));
    }
}

void CallAnswer::resolve(Json value) {
    if (take_turn() && responder_) responder_(true, std::move(value));
}

void CallAnswer::reject(std::string error_text) {
    if (take_turn() && responder_) responder_(false, Json(std::move(error_text)));
}

CommandInvocation::CommandInvocation(AppHandle app, std::string command, InvokePayload payload,
                                     CallerInfo caller, Responder responder, CallAccess access)
    : app_(std::move(app)),
      command_(std::move(command)),
      payload_(std::move(payload)),
      caller_(std::move(caller)),
      access_(std::move(access)),
      answer_(std::make_shared<CallAnswer>(command_, std::move(responder))) {}

}  // namespace ovra::shell
