/*
 * Keeps the recovery decisions: a queue of recent automatic reload times bounds reloads, while two
 * flags mark a failed load and a spent bound.
 */
#include "shell/window_recovery.hpp"

namespace ovra::shell {

WindowRecovery::Action WindowRecovery::content_ended(Clock::time_point now) {
    while (!reloads_.empty() && now - reloads_.front() >= kReloadSpan) reloads_.pop_front();
    if (gave_up_ || reloads_.size() >= static_cast<std::size_t>(kAutomaticReloads)) {
        gave_up_ = true;
        return Action::ShowError;
    }
    reloads_.push_back(now);
    load_failed_ = false;
    return Action::Reload;
}

void WindowRecovery::other_document_shown() {
    load_failed_ = false;
    gave_up_ = false;
}

bool WindowRecovery::network_available() {
    if (!load_failed_ || gave_up_) return false;
    load_failed_ = false;
    return true;
}

void WindowRecovery::user_reload() {
    reloads_.clear();
    load_failed_ = false;
    gave_up_ = false;
}

}  // namespace ovra::shell
