/*
 * Asks the X server whether the system tray names a foreground colour and returns it, or nothing
 * as soon as one step finds no answer. The steps depend on each other: connecting gives the screen
 * number, the number gives the selection name, the selection's owner is the tray's window, and
 * that window carries the colour property. The connection and every reply are held by owning
 * pointers, so each early return releases them.
 */
#include "palvex/shell/widgets/XEmbedTrayColours.hpp"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace palvex {

namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

struct Disconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// The atom of an existing name; none when no client has made it yet (then
// nothing can own or carry it either).
std::optional<xcb_atom_t> existingAtom(xcb_connection_t* connection, const std::string& name) {
  // The 1 asks for the atom only if it exists, so looking never creates the name on the server.
  const ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  if (!reply || reply->atom == XCB_ATOM_NONE) return std::nullopt;
  return reply->atom;
}

}  // namespace

std::optional<QColor> xembedTrayForeground(const std::string& display) {
  int screen = 0;
  const std::unique_ptr<xcb_connection_t, Disconnect> connection(
      xcb_connect(display.empty() ? nullptr : display.c_str(), &screen));
  // xcb_connect returns an object even when connecting fails, so the error has to be asked for
  // separately.
  if (!connection || xcb_connection_has_error(connection.get())) return std::nullopt;

  const auto selection = existingAtom(connection.get(), "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
  const auto colours = existingAtom(connection.get(), "_NET_SYSTEM_TRAY_COLORS");
  if (!selection || !colours) return std::nullopt;
  const ReplyPointer<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection.get(), xcb_get_selection_owner(connection.get(), *selection), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;

  constexpr std::uint32_t kValues = 12;
  const ReplyPointer<xcb_get_property_reply_t> property(xcb_get_property_reply(
      connection.get(), xcb_get_property(connection.get(), 0, owner->owner, *colours, XCB_ATOM_CARDINAL, 0, kValues),
      nullptr));
  // Twelve 32-bit values make 48 bytes; a shorter or differently typed property is refused before
  // its data is read.
  if (!property || property->format != 32 || property->type != XCB_ATOM_CARDINAL ||
      xcb_get_property_value_length(property.get()) < static_cast<int>(kValues * sizeof(std::uint32_t))) {
    return std::nullopt;
  }
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
  // Clamped rather than cut to 16 bits: 0x10000 becomes 0xffff, where plain truncation would give
  // 0.
  const auto channel = [](std::uint32_t value) { return static_cast<quint16>(value > 0xffff ? 0xffff : value); };
  return QColor(QRgba64::fromRgba64(channel(values[0]), channel(values[1]), channel(values[2]), 0xffff));
}

}  // namespace palvex
