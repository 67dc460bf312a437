#include "shell/hand_over.hpp"

#include <array>

#include "shell/backend.hpp"

namespace ovra::shell {
namespace {

// The opener's own default scope names the same four.
constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto", "tel"};
constexpr std::string_view kBlank = "about:blank";

}  // namespace

bool may_hand_over(const url::Url& address) {
    for (const auto scheme : kSchemes) {
        if (address.scheme == scheme) return true;
    }
    // Exactly the blank page: not about:blank#x, about:blank?x or another about: page.
    return address.href() == kBlank;
}

std::optional<std::string> hand_over_form(std::string_view address) {
    auto parsed = url::parse_url(address);
    if (!parsed || !may_hand_over(*parsed)) return std::nullopt;
    return parsed->href();
}

Result<void, ShellError> hand_over(Backend& backend, std::string_view address) {
    auto form = hand_over_form(address);
    if (!form)
        return fail(ShellError{ShellErrorKind::Refused, "the address may not leave the client"});
    return backend.open_uri(*form);
}

}  // namespace ovra::shell
