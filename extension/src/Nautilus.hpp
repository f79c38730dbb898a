#pragma once

// The file manager's extension interface. Its header declares the module
// entry points without C linkage, so it is read inside an extern "C" block
// (GLib's own headers first, which must stay outside one).

#include <gio/gio.h>
#include <glib-object.h>

extern "C" {
#include <nautilus-extension.h>
}
