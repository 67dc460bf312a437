// The scripts with which the shell defines the page-facing bridge object
// `window.ScriptBridge`. An application puts them, in this order, into its
// description's global page scripts; they run after the plug-ins' scripts and
// before the window's own.
#pragma once

#include <string>

namespace ovra::shell {

// Defines `ScriptBridge` with `core.invoke(command, args)`: a promise of the
// command's answer, rejected with the shell's error text (a string).
const std::string& core_bridge_script();
// Adds `ScriptBridge.notification`: `isPermissionGranted()`,
// `requestPermission()` and `sendNotification({title, body})`, each a promise
// of the notification plug-in's answer. It comes last and freezes the object.
const std::string& notification_bridge_script();

}  // namespace ovra::shell
