#include "palvex/platform/DesktopNotifications.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>

#include "palvex/platform/MainContext.hpp"

namespace palvex {

namespace {

// GDBus takes the time-out in whole milliseconds, where -1 would mean its own
// default of 25 s; anything below one millisecond becomes one.
int timeoutMilliseconds(std::chrono::milliseconds timeout) {
  const auto count = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, G_MAXINT - 1);
  return static_cast<int>(count);
}

// A bus message carries UTF-8 only: an invalid byte (or an embedded NUL)
// becomes U+FFFD instead of making GVariant refuse the whole message.
std::string validUTF8(const std::string& text) {
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
  g_autofree char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  return valid;
}

// Servers parse the body as a small markup language, so text from outside
// (file names above all) must not be able to open a tag or an entity. Only
// the three characters that can are replaced: outside a tag quotes mean
// nothing, and some servers show a numeric entity such as "&#39;" literally.
std::string bodyMarkup(const std::string& body) {
  const std::string text = validUTF8(body);
  std::string markup;
  markup.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        markup += "&amp;";
        break;
      case '<':
        markup += "&lt;";
        break;
      case '>':
        markup += "&gt;";
        break;
      default:
        markup += c;
    }
  }
  return markup;
}

}  // namespace

bool DesktopNotifications::serverAnswers() const {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return false;
  // The bus may start a server that is installed but not running; the
  // time-out bounds that too.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, busName, objectPath, interfaceName, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
      G_DBUS_CALL_FLAGS_NONE, timeoutMilliseconds(options_.timeout), nullptr, &error);
  return reply != nullptr;
}

bool DesktopNotifications::enabledForApplication() {
  // Desktops other than GNOME have no such switch. Looking the schema up
  // first keeps GSettings from aborting the process over a schema it lacks.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return true;
  g_autoptr(GSettingsSchema) schema = g_settings_schema_source_lookup(source, gnomeSettingsSchema, TRUE);
  if (schema == nullptr || !g_settings_schema_has_key(schema, "enable")) return true;
  g_autoptr(GSettingsSchemaKey) key = g_settings_schema_get_key(schema, "enable");
  if (!g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN)) return true;
  // A schema of that name with a fixed path of its own elsewhere would abort
  // the process when given ours.
  const char* fixedPath = g_settings_schema_get_path(schema);
  if (fixedPath != nullptr && std::strcmp(fixedPath, gnomeSettingsPath) != 0) return true;
  g_autoptr(GSettings) settings = g_settings_new_full(schema, nullptr, gnomeSettingsPath);
  return g_settings_get_boolean(settings, "enable") != FALSE;
}

std::uint32_t DesktopNotifications::notify(const std::string& summary, const std::string& body) const {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) throw GLibError(error);

  const std::string validSummary = validUTF8(summary);
  const std::string markup = bodyMarkup(body);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktopEntry));
  g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(soundName));
  // app_name, replaces_id (0: always a new notification), app_icon, summary,
  // body, actions (none), hints, expire_timeout (-1: the server decides).
  GVariant* parameters =
      g_variant_new("(susss@asa{sv}i)", applicationName, 0U, desktopEntry, validSummary.c_str(), markup.c_str(),
                    g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0), &hints, -1);
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, busName, objectPath, interfaceName, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, timeoutMilliseconds(options_.timeout), nullptr, &error);
  if (reply == nullptr) throw GLibError(error);
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  return id;
}

}  // namespace palvex
