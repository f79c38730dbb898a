/*
 * Builds the sudo command lines that install or delete the module, as shell text with each path
 * quoted where it needs it.
 */
#include "palvex/pages/permissions/ExtensionCommands.hpp"

#include <glib.h>

#include <memory>

namespace palvex::ExtensionCommands {

std::string shellQuoted(const std::string& text) {
  // Empty text does not count as plain: unquoted, the argument would vanish from the command,
  // while g_shell_quote turns it into ''.
  const bool plain = !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789_./+-:@%,=") == std::string::npos;
  if (plain) return text;
  const std::unique_ptr<gchar, decltype(&g_free)> quoted(g_shell_quote(text.c_str()), &g_free);
  return quoted.get();
}

std::string install(const std::string& module, const std::string& destination) {
  return "sudo install -D -m 0644 " + shellQuoted(module) + " " + shellQuoted(destination);
}

std::string remove(const std::string& destination) { return "sudo rm -f " + shellQuoted(destination); }

}  // namespace palvex::ExtensionCommands
