#include "shell/bridge_scripts.hpp"

#include "shell/page_bridge.hpp"

namespace ovra::shell {
const std::string& core_bridge_script() {
    // The object stays extensible so that the notification part can join it;
    // its binding on `window` cannot be replaced.
    static const std::string script = page_bridge::with_page_global(R"js((function () {
  'use strict';
  var ipc = window['$GLOBAL'];
  if (!ipc || Object.prototype.hasOwnProperty.call(window, 'ScriptBridge')) return;
  var bridge = {
    core: Object.freeze({
      invoke: function invoke(command, args) { return ipc.invoke(command, args); }
    })
  };
  Object.defineProperty(window, 'ScriptBridge', {
    value: bridge, enumerable: false, configurable: false, writable: false
  });
})();
)js");
    return script;
}

const std::string& notification_bridge_script() {
    // Straight to the plug-in's commands, never through `window.Notification`,
    // which the page's own script may have replaced.
    static const std::string script = page_bridge::with_page_global(R"js((function () {
  'use strict';
  var ipc = window['$GLOBAL'];
  var bridge = window.ScriptBridge;
  if (!ipc || !bridge || bridge.notification) return;
  bridge.notification = Object.freeze({
    isPermissionGranted: function isPermissionGranted() {
      return ipc.invoke('plugin:notification|is_permission_granted', {});
    },
    requestPermission: function requestPermission() {
      return ipc.invoke('plugin:notification|request_permission', {});
    },
    sendNotification: function sendNotification(options) {
      options = options || {};
      return ipc.invoke('plugin:notification|notify',
                        {options: {title: options.title, body: options.body}});
    }
  });
})();
)js");
    return script;
}

}  // namespace ovra::shell
