#pragma once

// User-visible texts: one English key -> text table compiled into both
// programs. A key the table lacks shows as the key itself. Placeholders
// ("%@" text, "%d"/"%ld"/"%lld" integers, "%.0f"-style decimals, "%%", and the
// positional forms "%1$@") are filled by our own formatter; a looked-up text is
// never handed to printf. A plural block "%{one:image|other:images}" takes the
// form that ICU's plural rules of the table's language give the integer filled
// last before it ("1 image", "2 images"); "other" stands for any category the
// block does not name.
//
// In test mode every text is its key, with the values of a formatted text
// appended as "key(value, value)", so tests can assert keys.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "palvex/core/catalogue/Action.hpp"
#include "palvex/core/catalogue/Context.hpp"
#include "palvex/core/catalogue/FileKind.hpp"

namespace palvex {

struct L10nEntry {
  std::string_view key;
  std::string_view text;
};

// One value filled into a placeholder.
class L10nArgument {
 public:
  L10nArgument(std::string_view text) : value_(std::string(text)) {}
  L10nArgument(const std::string& text) : value_(text) {}
  L10nArgument(const char* text) : value_(std::string(text ? text : "")) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  L10nArgument(T number) : value_(static_cast<long long>(number)) {}
  L10nArgument(double number) : value_(number) {}
  L10nArgument(float number) : value_(static_cast<double>(number)) {}

  // The value as "%@" shows it.
  std::string text() const;
  // Whether the value is a whole number (a count a plural block agrees with).
  bool isInteger() const;
  long long integer() const;
  double decimal() const;

 private:
  std::variant<std::string, long long, double> value_;
};

struct L10n {
  L10n() = delete;

  // The text for `key`, or the key itself when the table has none.
  static std::string string(std::string_view key);
  // The table holds a non-empty text for `key`.
  static bool hasKey(std::string_view key);

  // The text for `key` with its placeholders filled from `arguments`.
  template <typename... Arguments>
  static std::string format(std::string_view key, Arguments&&... arguments) {
    const L10nArgument values[] = {L10nArgument(std::forward<Arguments>(arguments))..., L10nArgument("")};
    return formatWith(key, std::span<const L10nArgument>(values, sizeof...(Arguments)));
  }
  static std::string formatWith(std::string_view key, std::span<const L10nArgument> arguments);
  // Fills the placeholders of `pattern` itself (no look-up). A placeholder
  // without a value is kept as written.
  static std::string fillPlaceholders(std::string_view pattern, std::span<const L10nArgument> arguments);

  // Titles of file kinds, scenes and menu groups.
  static std::string fileKindName(FileKind kind);
  static std::string sceneTitle(const MenuScene& scene);
  static std::string groupTitle(MenuGroup group, const MenuScene& scene);

  // Process-wide switch of test mode.
  static void setTestMode(bool enabled);
  static bool isTestMode();
  // Turns test mode on for its lifetime and restores the previous state.
  class ScopedTestMode {
   public:
    ScopedTestMode() : previous_(isTestMode()) { setTestMode(true); }
    ~ScopedTestMode() { setTestMode(previous_); }
    ScopedTestMode(const ScopedTestMode&) = delete;
    ScopedTestMode& operator=(const ScopedTestMode&) = delete;

   private:
    bool previous_;
  };

  // Every key of the table as defined, in definition order, duplicates included.
  static std::vector<std::string_view> definedKeys();
};

}  // namespace palvex
