// The opener, notification and dialog plug-ins: their page scripts and the
// commands those scripts (and the page-facing bridge) call.
#include <string_view>
#include <utility>

#include "common/utf8.hpp"
#include "shell/acl/access_table.hpp"
#include "shell/app_core.hpp"
#include "shell/hand_over.hpp"
#include "shell/page_bridge.hpp"
#include "shell/plugins/plugins.hpp"

namespace ovra::shell {
namespace {

class NamedPlugin : public Plugin {
  public:
    explicit NamedPlugin(std::string_view name) : name_(name) {}
    std::string_view name() const override { return name_; }

  private:
    std::string_view name_;
};

// --- opener ------------------------------------------------------------------

// Window, bubble phase: it sees a click only after the page's own listeners,
// and leaves alone every click that one of them has already taken.
constexpr const char* kLinkClickScript = R"js((function () {
  'use strict';
  var ipc = window['$GLOBAL'];
  if (!ipc) return;
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = event.composedPath();
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && typeof node.tagName === 'string' && node.tagName.toLowerCase() === 'a') {
        link = node;
        break;
      }
    }
    if (!link || typeof link.href !== 'string' || !link.href) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var scheme;
    try { scheme = new URL(link.href).protocol; } catch (e) { return; }
    if (schemes.indexOf(scheme) < 0) return;
    event.preventDefault();
    ipc.invoke('plugin:opener|open_url', {url: link.href});
  });
})();
)js";

class OpenerPlugin : public NamedPlugin {
  public:
    explicit OpenerPlugin(OpenerOptions options) : NamedPlugin("opener"), options_(options) {}

    std::vector<PageScript> page_scripts() const override {
        if (!options_.link_click_script) return {};
        return {{page_bridge::with_page_global(kLinkClickScript), /*main_frame_only=*/true}};
    }

    bool handle_command(std::string_view name, CommandInvocation& call) override {
        if (name != "open_url") return false;
        auto address = command_argument_string(call, name, "url");
        if (!address) {
            call.reject(std::move(address).error());
            return true;
        }
        // A page may only have the addresses of the opener's scope opened, as
        // the access test handed it over with the call; the host rule does not
        // apply here. The scope may be wider than what the system is ever given.
        const acl::PluginScope* scope = call.access().plugin_scope();
        if (!scope || !opener_scope_admits(*scope, *address) || !hand_over_form(*address)) {
            call.reject("Not allowed to open url " + *address);
            return true;
        }
        if (auto opened = hand_over(call.app().core().backend(), *address); !opened) {
            call.reject(opened.error().message);
            return true;
        }
        call.resolve(nullptr);
        return true;
    }

  private:
    OpenerOptions options_;
};

// --- notification --------------------------------------------------------------

// The page's own notification interface, answered by this plug-in. The page
// script of an application may put its own in its place later.
constexpr const char* kNotificationScript = R"js((function () {
  'use strict';
  var ipc = window['$GLOBAL'];
  if (!ipc) return;
  function ShellNotification(title, options) {
    if (!(this instanceof ShellNotification)) throw new TypeError("Illegal constructor");
    options = options || {};
    this.title = String(title);
    this.body = options.body ? String(options.body) : '';
    this.onclick = null; this.onclose = null; this.onerror = null; this.onshow = null;
    var self = this;
    ipc.invoke('plugin:notification|notify', {options: {title: this.title, body: this.body}})
      .then(function () { if (self.onshow) self.onshow(); },
            function (error) { if (self.onerror) self.onerror(error); });
  }
  ShellNotification.permission = 'default';
  ShellNotification.requestPermission = function () {
    return ipc.invoke('plugin:notification|is_permission_granted', {}).then(function (granted) {
      return granted ? 'granted' : ipc.invoke('plugin:notification|request_permission', {});
    }).then(function (permission) {
      ShellNotification.permission = permission;
      return permission;
    });
  };
  ShellNotification.prototype.close = function () { if (this.onclose) this.onclose(); };
  window.Notification = ShellNotification;
})();
)js";

class NotificationPlugin : public NamedPlugin {
  public:
    NotificationPlugin() : NamedPlugin("notification") {}

    std::vector<PageScript> page_scripts() const override {
        return {{page_bridge::with_page_global(kNotificationScript), /*main_frame_only=*/true}};
    }

    bool handle_command(std::string_view name, CommandInvocation& call) override {
        // The desktop shows notifications without asking: permission is a given.
        if (name == "is_permission_granted") {
            call.resolve(true);
            return true;
        }
        if (name == "request_permission") {
            call.resolve("granted");
            return true;
        }
        if (name == "notify") {
            notify(call, name);
            return true;
        }
        return false;
    }

  private:
    static void notify(CommandInvocation& call, std::string_view name) {
        auto options = command_argument_object(call, name, "options");
        if (!options) {
            call.reject(std::move(options).error());
            return;
        }
        const Json& title = (*options)["title"];
        const Json& body = options->contains("body") ? (*options)["body"] : Json(nullptr);
        if (!title.is_string() || !(body.is_string() || body.is_null())) {
            call.reject(invalid_args_text(
                "options", name,
                title.is_string() ? "invalid type for field `body`, expected a string"
                                  : "missing or invalid field `title`, expected a string"));
            return;
        }
        NotificationRequest request{title.get<std::string>(),
                                    body.is_string() ? body.get<std::string>() : std::string()};
        // A notification shows the whole text or nothing: a NUL would end it
        // early on every desktop.
        for (const auto& [field, text] :
             {std::pair{"title", &request.title}, std::pair{"body", &request.body}}) {
            if (text->find('\0') != std::string::npos || !is_valid_utf8(*text)) {
                call.reject(invalid_args_text(
                    "options", name,
                    std::string("field `") + field + "` holds a NUL character or invalid UTF-8"));
                return;
            }
        }
        // The page's promise settles when the desktop has taken the notification.
        auto answer = call.defer();
        call.app().core().backend().notify(std::move(request),
                                           [answer](Result<void, ShellError> sent) {
                                               if (sent) {
                                                   answer->resolve(nullptr);
                                               } else {
                                                   answer->reject(sent.error().message);
                                               }
                                           });
    }
};

// --- dialog --------------------------------------------------------------------

// alert() cannot wait for a native dialog without stopping the page, so it
// returns at once; confirm() gives a promise.
constexpr const char* kDialogScript = R"js((function () {
  'use strict';
  var ipc = window['$GLOBAL'];
  if (!ipc) return;
  function text(message) { return message === undefined ? '' : String(message); }
  window.alert = function alert(message) {
    ipc.invoke('plugin:dialog|message', {message: text(message)});
  };
  window.confirm = async function confirm(message) {
    return ipc.invoke('plugin:dialog|confirm', {message: text(message)});
  };
})();
)js";

class DialogPlugin : public NamedPlugin {
  public:
    DialogPlugin() : NamedPlugin("dialog") {}

    std::vector<PageScript> page_scripts() const override {
        return {{page_bridge::with_page_global(kDialogScript), /*main_frame_only=*/true}};
    }

    bool handle_command(std::string_view name, CommandInvocation& call) override {
        if (name != "message") return false;
        auto message = command_argument_string(call, name, "message");
        if (!message) {
            call.reject(std::move(message).error());
            return true;
        }
        // No owner window and not modal, so every window stays usable; the
        // page's call settles (with null) when the dialog closes.
        MessageDialogRequest request{call.app().description().config.product_name,
                                     std::move(message).value(), DialogKind::Info,
                                     kDefaultDialogOkLabel, ""};
        auto answer = call.defer();
        call.app().core().backend().show_message_dialog(
            std::move(request), [answer](bool) { answer->resolve(nullptr); });
        return true;
    }
};

}  // namespace

bool opener_scope_admits(const acl::PluginScope& scope, std::string_view address) {
    // Each entry is {"url": <pattern>}; a pattern admits any path, query and
    // fragment unless it names them, as the access table's origin patterns do.
    auto matches = [address](const Json& entry) {
        if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string()) return false;
        auto pattern = acl::compile_origin_pattern(entry["url"].get<std::string>());
        return pattern && pattern->compiled && pattern->compiled->test(address);
    };
    for (const auto& entry : scope.deny) {
        if (matches(entry)) return false;
    }
    for (const auto& entry : scope.allow) {
        if (matches(entry)) return true;
    }
    return false;
}

std::unique_ptr<Plugin> opener_plugin(OpenerOptions options) {
    return std::make_unique<OpenerPlugin>(options);
}

std::unique_ptr<Plugin> notification_plugin() {
    return std::make_unique<NotificationPlugin>();
}

std::unique_ptr<Plugin> dialog_plugin() {
    return std::make_unique<DialogPlugin>();
}

}  // namespace ovra::shell
