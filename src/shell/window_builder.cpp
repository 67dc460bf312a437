// Window creation: the core decides what a window gets; the backend builds it.
#include <memory>
#include <utility>

#include "shell/app_core.hpp"
#include "shell/page_bridge.hpp"
#include "url/url.hpp"

namespace ovra::shell {

WindowBuilder new_window_builder(const App& app, std::string label, url::Url start) {
    return WindowBuilder(app, std::move(label), std::move(start));
}

Result<ClientWindow, ShellError> build_window(WindowBuilder builder) {
    AppHandle app = builder.app();
    std::shared_ptr<AppCore> core = app.core().shared_from_this();
    const std::string label = builder.label();
    // The label is claimed before anything is built, so a duplicate fails here. It is released
    // again if the backend cannot create the window.
    if (!core->claim_label(label)) {
        return fail(ShellError{ShellErrorKind::Window,
                               "a window with the label `" + label + "` already exists"});
    }

    WindowOptions options;
    options.label = label;
    options.start_address = builder.start_url().href();
    options.title = builder.title();
    options.width = builder.width();
    options.height = builder.height();
    options.shadow = builder.shadow();
    // The core's shared scripts come first, then this builder's own, in that order.
    options.page_scripts = core->shared_page_scripts();
    for (const auto& s : builder.page_scripts()) options.page_scripts.push_back(s);
    options.bridge_script = page_bridge::bridge_script(core->backend().page_transport());
    options.modal_ui_hosts = builder.modal_ui_hosts();

    // Callbacks hold only a weak pointer, so a window does not keep the core alive. Once the core
    // is gone, those callbacks do nothing.
    std::weak_ptr<AppCore> weak = core;
    NativeWindowCallbacks callbacks;
    callbacks.decide_navigation = [hook = builder.navigation_hook()](const std::string& address) {
        // With no navigation hook, every navigation is allowed.
        if (!hook) return true;
        auto parsed = url::parse_url(address);
        // The web view only reports addresses it could parse itself; one that
        // our parser refuses is not let through unasked.
        if (!parsed) return false;
        return hook(parsed.value());
    };
    callbacks.new_window = [hook = builder.new_window_hook()](const std::string& address,
                                                              const WindowFeatures& features) {
        if (!hook) return NewWindowDecision::Deny;
        // With no hook, or an address our parser refuses, the request is denied. An empty address
        // is judged as about:blank.
        auto parsed = url::parse_url(address.empty() ? "about:blank" : address);
        if (!parsed) return NewWindowDecision::Deny;
        return hook(parsed.value(), features);
    };
    // The credential callback is set only when a hook exists. Otherwise the field stays as
    // NativeWindowCallbacks default-constructs it.
    if (builder.credential_hook()) {
        callbacks.allow_credential_prompt =
            [hook = builder.credential_hook()](const std::string& origin) {
                auto parsed = url::parse_url(origin);
                return parsed && hook(parsed.value());
            };
    }
    // The download callbacks and fallback name are set only when the policy has an `allow`
    // function. A page address our parser refuses is not allowed.
    if (const DownloadPolicy& downloads = builder.download_policy(); downloads.allow) {
        callbacks.allow_download = [allow = downloads.allow](const std::string& page) {
            auto parsed = url::parse_url(page);
            return parsed && allow(parsed.value());
        };
        callbacks.download_fallback_name = downloads.fallback_name;
        if (downloads.arrived) {
            callbacks.download_arrived =
                [weak, arrived = downloads.arrived](const std::string& file_name) {
                    auto c = weak.lock();
                    if (!c) return;
                    auto [title, body] = arrived(file_name);
                    // The completion ignores its result, so a failed notification about a download
                    // is dropped.
                    c->backend().notify(NotificationRequest{std::move(title), std::move(body)},
                                        [](Result<void, ShellError>) {});
                };
        }
    }
    callbacks.closed = [weak, label] {
        if (auto c = weak.lock()) c->window_closed(label);
    };
    callbacks.page_message = [weak, label](const std::string& page_address,
                                           const std::string& message, PageMessageReply reply) {
        auto c = weak.lock();
        if (!c) return;
        dispatch_page_message(*c, label, page_address, message, std::move(reply));
    };

    // Options and callbacks are moved into the backend. On failure the label is released, so a
    // later build may use it.
    if (auto made = core->backend().create_window(std::move(options), std::move(callbacks));
        !made) {
        core->release_label(label);
        return fail(std::move(made).error());
    }
    return ClientWindow(std::move(app), label);
}

}  // namespace ovra::shell
