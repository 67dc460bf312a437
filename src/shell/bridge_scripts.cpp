#include "shell/bridge_scripts.hpp"

#include "shell/page_bridge.hpp"

namespace ovra::shell {
const std::string& core_bridge_script() {
    // Neither the binding on `window` nor `core` can be replaced, so no page
    // code can put its own `invoke` under the application's page script. The
    // object itself stays extensible until the notification part has joined
    // it and frozen it.
    static const std::string script = page_bridge::with_page_global(R"js((function () {
  'use strict';
  var ipc = window['$GLOBAL'];
  if (!ipc || Object.prototype.hasOwnProperty.call(window, 'ScriptBridge')) return;
  var bridge = {};
  Object.defineProperty(bridge, 'core', {
    value: Object.freeze({
      invoke: function invoke(command, args) { return ipc.invoke(command, args); }
    }),
    enumerable: true, configurable: false, writable: false
  });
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
  if (!ipc || !bridge || !Object.isExtensible(bridge) || bridge.notification) return;
  var notification = Object.freeze({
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
  Object.defineProperty(bridge, 'notification', {
    value: notification, enumerable: true, configurable: false, writable: false
  });
  // The last bridge part: nothing joins or leaves the object from here on.
  Object.freeze(bridge);
})();
)js");
    return script;
}

}  // namespace ovra::shell
