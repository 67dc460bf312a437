#include "client/page_script.hpp"

namespace ovra {

// Runs once per document, in the main frame, before the page's own scripts.
// One function expression called at once, so none of its names leaks into the page.
//
// The root element may not exist yet when a document-start script runs; the
// separator is then left to the DOMContentLoaded pass instead of throwing and
// taking the rest of the script down with it.
const std::string_view PAGE_SCRIPT = R"js((function () {
  'use strict';
  var bridge = window.ScriptBridge;

  function addTitleBarSeparator() {
    var root = document.documentElement;
    if (!root) return;
    if (document.getElementById('ovra-titlebar-sep')) return;
    var sep = document.createElement('div');
    sep.id = 'ovra-titlebar-sep';
    sep.style.cssText = [
      'position: fixed !important',
      'top: 0 !important',
      'left: 0 !important',
      'right: 0 !important',
      'width: 100vw !important',
      'height: 1px !important',
      'background: #e5e5e5 !important',
      'z-index: 2147483647 !important',
      'pointer-events: none !important',
      'transform: none !important'
    ].join('; ') + ';';
    root.appendChild(sep);
  }
  addTitleBarSeparator();
  document.addEventListener('DOMContentLoaded', addTitleBarSeparator);

  class DesktopNotification {
    static permission = 'granted';

    static async requestPermission() {
      try {
        var api = await window.ScriptBridge.notification;
        var isPermissionGranted = api.isPermissionGranted;
        var requestPermission = api.requestPermission;
        var granted = await isPermissionGranted();
        if (!granted) {
          granted = (await requestPermission()) === 'granted';
        }
        DesktopNotification.permission = granted ? 'granted' : 'denied';
        return DesktopNotification.permission;
      } catch (error) {
        console.warn('[Ovra Desktop] Erro de permissão de notificação:', error);
        return 'denied';
      }
    }

    constructor(title, options = {}) {
      this.title = title;
      this.body = options.body || '';
      this.icon = options.icon || '';
      this.tag = options.tag || '';
      this.onclick = null;
      this.onclose = null;
      this.onerror = null;
      this.onshow = null;
      this._send();
    }

    async _send() {
      try {
        var api = await window.ScriptBridge.notification;
        var sendNotification = api.sendNotification;
        await sendNotification({ title: this.title, body: this.body });
        if (this.onshow) this.onshow();
      } catch (error) {
        console.warn('[Ovra Desktop] Falha ao enviar notificação:', error);
        if (this.onerror) this.onerror(error);
      }
    }

    close() {
      if (this.onclose) this.onclose();
    }
  }

  var originalOpen = window.open;
  window.open = function (url, target, features) {
    if (url && window.ScriptBridge) {
      window.ScriptBridge.core.invoke('open_new_window', { url: url.toString() });
      return null;
    }
    return originalOpen.call(window, url, target, features);
  };

  document.addEventListener('click', function (event) {
    var start = event.target;
    if (start && start.nodeType !== 1) start = start.parentElement;
    var link = start && start.closest ? start.closest('a[target="_blank"]') : null;
    if (link && link.href && window.ScriptBridge) {
      event.preventDefault();
      window.ScriptBridge.core.invoke('open_new_window', { url: link.href });
    }
  }, true);

  if (bridge) {
    window.Notification = DesktopNotification;
    console.log('[Ovra Desktop] Inicializado com sucesso');
  }
})();
)js";

}  // namespace ovra
