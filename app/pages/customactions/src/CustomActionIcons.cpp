/*
 * Holds the icon picker's fixed catalogue and decides whether a symbol name may be used. isValid
 * first checks the spelling of the name and only then asks a drawing test, which callers can
 * replace; the symbol table lookup is the default.
 */
#include "palvex/pages/customactions/CustomActionIcons.hpp"

#include "palvex/core/catalogue/SymbolIcons.hpp"
#include "palvex/support/Text.hpp"

namespace palvex::CustomActionIcons {

const std::vector<Group>& groups() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. C++ makes this first build safe when several threads call at once.
  static const std::vector<Group> catalogue = {
      {"customActions.icon.group.general",
       {"terminal", "hammer", "wand.and.stars", "sparkles", "bolt", "star", "flag", "bookmark", "tag", "lock", "key",
        "gearshape"}},
      {"customActions.icon.group.image",
       {"photo", "photo.stack", "camera", "paintbrush", "paintpalette", "crop", "wand.and.rays", "eye",
        "square.on.square", "rectangle.compress.vertical"}},
      {"customActions.icon.group.media",
       {"film", "video", "play.rectangle", "waveform", "music.note", "mic", "speaker.wave.2", "captions.bubble",
        "slider.horizontal.3", "timer"}},
      {"customActions.icon.group.document",
       {"doc.text", "doc.richtext", "doc.on.doc", "text.magnifyingglass", "textformat", "list.bullet", "tablecells",
        "book", "pencil", "signature"}},
      {"customActions.icon.group.files",
       {"folder", "archivebox", "tray.and.arrow.down", "externaldrive", "trash", "doc.zipper",
        "arrow.triangle.2.circlepath", "arrow.up.arrow.down", "shippingbox", "square.grid.2x2"}},
      {"customActions.icon.group.network",
       {"link", "globe", "icloud.and.arrow.up", "square.and.arrow.up", "paperplane", "network",
        "antenna.radiowaves.left.and.right", "qrcode", "envelope", "cloud"}},
      {"customActions.icon.group.tools",
       {"scissors", "wrench.and.screwdriver", "cpu", "memorychip", "chart.bar", "number", "function", "checkmark.seal",
        "clock", "calendar"}},
  };
  return catalogue;
}

bool hasSymbolTableEntry(std::string_view name) { return themeIconName(name).has_value(); }

bool isValid(std::string_view name, const Drawable& drawable) {
  // Comparing with the trimmed copy refuses stray white space instead of repairing it: " star"
  // trims to "star", differs, and is rejected before the drawing test runs.
  const std::string bare = trimmed(name);
  if (bare.empty() || bare != name) return false;
  // Calling an empty std::function would throw, so a caller that passes one gets the symbol table
  // check instead.
  return drawable ? drawable(name) : hasSymbolTableEntry(name);
}

}  // namespace palvex::CustomActionIcons
