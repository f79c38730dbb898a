#pragma once

// Whether the application starts when the user logs in.

#include <filesystem>
#include <optional>

namespace palvex {

class LoginItemControlling {
 public:
  virtual ~LoginItemControlling() = default;
  // Whether the application is registered to start at login now.
  virtual bool isEnabled() const = 0;
  // Registers (true) or unregisters (false); throws the system's error.
  virtual void setEnabled(bool enabled) = 0;
};

// The XDG autostart entry "$XDG_CONFIG_HOME/autostart/com.tomsel.palvex.desktop",
// which starts "palvex --background". Registered while the file exists and
// neither says "Hidden=true" nor "X-GNOME-Autostart-enabled=false"; a file
// that is no readable desktop entry counts as not registered. Registering
// writes the file (replacing whatever is there); unregistering removes it.
class SystemLoginItem final : public LoginItemControlling {
 public:
  // The entry in the user's configuration folder, looked up on every call.
  SystemLoginItem() = default;
  // An entry at another place.
  explicit SystemLoginItem(std::filesystem::path file) : file_(std::move(file)) {}

  bool isEnabled() const override;
  // Throws std::filesystem::filesystem_error.
  void setEnabled(bool enabled) override;

  std::filesystem::path file() const;
  // "$XDG_CONFIG_HOME/autostart/com.tomsel.palvex.desktop" ($HOME/.config when
  // XDG_CONFIG_HOME is unset, empty or relative).
  static std::filesystem::path userAutostartFile();

 private:
  std::optional<std::filesystem::path> file_;
};

// For tests and the snapshot mode: a flag that starts false and never fails.
class InMemoryLoginItem final : public LoginItemControlling {
 public:
  bool isEnabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }

 private:
  bool enabled_ = false;
};

}  // namespace palvex
