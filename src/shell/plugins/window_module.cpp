// The shell's window module: the drag-region script that every page gets, and
// the one command of the module that the script needs and the capability can
// grant (`internal_toggle_maximize`). Moving a window by its drag regions
// (`start_dragging`) is left to the desktop's own title bar here; the command
// is not one that pages are granted.
#include <string_view>

#include "shell/app_core.hpp"
#include "shell/page_bridge.hpp"
#include "shell/plugins/plugins.hpp"

namespace ovra::shell {
namespace {

// An element marked `data-drag-region` moves its window when pressed with the
// primary button and maximises or restores it on a double click. Only the
// marked element itself counts, not its children (buttons in a title bar stay
// buttons). Refused or failing calls change nothing for the page.
constexpr const char* kDragRegionScript = R"js((function () {
  'use strict';
  var ipc = window['$GLOBAL'];
  if (!ipc) return;
  function quietly(promise) { promise.then(null, function () {}); }
  document.addEventListener('mousedown', function (event) {
    var element = event.target;
    if (event.button !== 0 || !element || element.nodeType !== 1 ||
        !element.hasAttribute('data-drag-region')) return;
    event.preventDefault();
    if (event.detail === 2) {
      quietly(ipc.invoke('plugin:window|internal_toggle_maximize', {}));
    } else {
      quietly(ipc.invoke('plugin:window|start_dragging', {}));
    }
  });
})();
)js";

class WindowModule : public Plugin {
  public:
    std::string_view name() const override { return "window"; }

    std::vector<PageScript> page_scripts() const override {
        return {{page_bridge::with_page_global(kDragRegionScript), /*main_frame_only=*/true}};
    }

    bool handle_command(std::string_view name, CommandInvocation& call) override {
        if (name != "internal_toggle_maximize") return false;
        // The caller's own window: the shell knows it, the page does not say it.
        auto toggled = call.app().core().backend().toggle_maximize(call.caller().window_label);
        if (toggled) {
            call.resolve(nullptr);
        } else {
            call.reject(toggled.error().message);
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<Plugin> window_module_plugin() {
    return std::make_unique<WindowModule>();
}

}  // namespace ovra::shell
