// Loaded by WebKit into each web process of the client's web views. It guards
// what no signal of the UI process can: WebKit's script-dialog and print
// signals do not say which frame asks, so a frame of another site inside a
// product page could show modal UI under the product's name and stop the page
// behind it. Here, in the web process, every document is seen as its window
// object is made, and the modal functions of a document whose origin is not on
// the hosts that the UI process named become inert before any script can
// reach them.
//
// Initialisation data, from the UI process: (asas), the exact hosts and the
// host endings whose http and https documents keep WebKit's modal UI.
#include <webkit/webkit-web-process-extension.h>

#include <string>

#include "shell/modal_ui_hosts.hpp"

namespace ovra {
namespace {

shell::ModalUiHosts& host_rule() {
    static shell::ModalUiHosts rule;
    return rule;
}

// Runs in the document's own window before any of its scripts, and before a
// parent that made the frame can read a single property of it. So the
// built-ins it uses are still the real ones (those that run later are taken
// now), and what it defines cannot be deleted, replaced or found untouched on
// a prototype afterwards. The answers are those of a dialog that the user
// dismissed.
constexpr const char* kInertModalUi = R"js((function (global) {
  'use strict';
  var define = Object.defineProperty;
  var protoOf = Object.getPrototypeOf;
  var ownKey = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
  var stop = Function.prototype.call.bind(Event.prototype.stopImmediatePropagation);
  var inert = {
    alert: function alert() {},
    confirm: function confirm() { return false; },
    prompt: function prompt() { return null; },
    print: function print() {}
  };
  var names = Object.keys(inert);
  for (var i = 0; i < names.length; ++i) {
    var name = names[i];
    var slot = {value: inert[name], writable: false, enumerable: true, configurable: false};
    for (var o = protoOf(global); o; o = protoOf(o)) {
      if (ownKey(o, name)) define(o, name, slot);
    }
    define(global, name, slot);
  }
  // The editing command "print" opens the same dialog as print().
  var apply = Reflect.apply;
  var toText = String;
  var lower = Function.prototype.call.bind(String.prototype.toLowerCase);
  var original = document.execCommand;
  var execCommand = function execCommand(command) {
    var name = toText(command);
    if (lower(name) === 'print') return false;
    return apply(original, this, [name, arguments[1], arguments[2]]);
  };
  var edit = {value: execCommand, writable: false, enumerable: true, configurable: false};
  for (var d = document; d; d = protoOf(d)) {
    if (ownKey(d, 'execCommand')) define(d, 'execCommand', edit);
  }
  // The first listener of all on the window, in the capture phase: no
  // listener of the page ever sees the event, so none can ask to stay.
  global.addEventListener('beforeunload', function (event) { stop(event); }, true);
})(this);
)js";

std::string document_origin(JSCContext* context) {
    JSCValue* value = jsc_context_evaluate(context, "self.origin", -1);
    std::string out;
    if (value && jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        out = text ? text : "";
        g_free(text);
    }
    g_clear_object(&value);
    return out;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame,
                              gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return;
    if (!shell::keeps_modal_ui(host_rule(), document_origin(context))) {
        JSCValue* done = jsc_context_evaluate(context, kInertModalUi, -1);
        if (JSCException* failed = jsc_context_get_exception(context)) {
            // Not expected with pristine built-ins; said so, as the guard did not hold.
            g_warning("modal UI guard failed in %s: %s", webkit_frame_get_uri(frame),
                      jsc_exception_get_message(failed));
            jsc_context_clear_exception(context);
        }
        g_clear_object(&done);
    }
    g_object_unref(context);
}

}  // namespace
}  // namespace ovra

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension*, GVariant* data) {
    // Without a readable rule no host is listed: every document is guarded.
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE("(asas)"))) {
        GVariantIter* hosts = nullptr;
        GVariantIter* suffixes = nullptr;
        g_variant_get(data, "(asas)", &hosts, &suffixes);
        const gchar* item = nullptr;
        while (g_variant_iter_next(hosts, "&s", &item)) ovra::host_rule().hosts.emplace_back(item);
        while (g_variant_iter_next(suffixes, "&s", &item))
            ovra::host_rule().suffixes.emplace_back(item);
        g_variant_iter_free(hosts);
        g_variant_iter_free(suffixes);
    }
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(ovra::on_window_object_cleared), nullptr);
}
