#pragma once

// The choices of the archive-options window: format, compression level, the
// password twice (encrypted archives) or the volume size (archives split
// into volumes), and the 7-Zip program when one is known or gets installed
// from the window. It decides what may be submitted, which note explains the
// choice, and builds the answer.
//
// Every prompt makes a new model; nothing is remembered. The password lives
// only here and in the answer: the model writes and logs nothing.
//
// Writing a field notifies the change callback only when the value changes.
// Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvex/pipeline/ArchiveOptionsChoice.hpp"
#include "palvex/windows/archiveoptions/ArchiveToolHook.hpp"

namespace palvex {

class ArchiveOptionsModel final : public std::enable_shared_from_this<ArchiveOptionsModel> {
 public:
  // The raw value is the level handed to the archive writer.
  enum class Level { store = 0, fast = 1, normal = 5, best = 9 };
  static constexpr std::array<Level, 4> allLevels{Level::store, Level::fast, Level::normal, Level::best};
  // The raw value is the size in mebibytes; 0 for the typed size.
  enum class VolumePreset { mb100 = 100, mb500 = 500, gb1 = 1024, gb2 = 2048, custom = 0 };
  static constexpr std::array<VolumePreset, 5> allVolumePresets{
      VolumePreset::mb100, VolumePreset::mb500, VolumePreset::gb1, VolumePreset::gb2, VolumePreset::custom};
  enum class InstallState { idle, installing, failed };

  static std::optional<Level> level(std::int64_t rawValue);
  static std::optional<VolumePreset> volumePreset(std::int64_t rawValue);
  static std::string_view titleKey(Level level);
  static std::string_view titleKey(VolumePreset preset);
  // Bytes of a typed size in mebibytes: a whole number above 0; none for
  // anything else, a product beyond the signed 64-bit range included.
  static std::optional<std::int64_t> customVolumeBytes(std::string_view megabytes);

  static std::shared_ptr<ArchiveOptionsModel> make(ArchiveOptionsMode mode, std::optional<FileURL> sevenZip);

  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  ArchiveOptionsMode mode() const { return mode_; }
  ArchiveFormat format() const { return format_; }
  Level level() const { return level_; }
  const std::string& password() const { return password_; }
  const std::string& confirmation() const { return confirmation_; }
  bool isPasswordVisible() const { return isPasswordVisible_; }
  VolumePreset volumePreset() const { return volumePreset_; }
  const std::string& customMegabytes() const { return customMegabytes_; }
  const std::optional<FileURL>& sevenZip() const { return sevenZip_; }
  InstallState installState() const { return installState_; }

  void setFormat(ArchiveFormat format);
  void setLevel(Level level);
  void setPassword(std::string password);
  void setConfirmation(std::string confirmation);
  void setPasswordVisible(bool visible);
  void setVolumePreset(VolumePreset preset);
  void setCustomMegabytes(std::string text);

  bool isSevenZipAvailable() const { return sevenZip_.has_value(); }
  // ZIP, then 7z when a 7-Zip program is known.
  std::vector<ArchiveFormat> formats() const;
  std::optional<std::int64_t> volumeSize() const;
  bool passwordsMatch() const { return password_ == confirmation_; }
  bool canSubmit() const;
  // The answer from the fields as they stand; read it only while canSubmit().
  ArchiveOptionsChoice choice() const;
  // The key of the note under the choices: what the combination produces,
  // or, without 7-Zip, what the system tools produce.
  std::string_view noteKey() const;

  // Installs 7-Zip through `install` unless an install from this model runs
  // or `install` is unset; a result arriving after the model is gone
  // reaches nobody.
  void installSevenZip(const std::function<void(ArchiveToolHook::InstallAnswer)>& install);

 private:
  ArchiveOptionsModel(ArchiveOptionsMode mode, std::optional<FileURL> sevenZip)
      : mode_(mode), sevenZip_(std::move(sevenZip)) {}
  template <typename T>
  void assign(T& field, T value);
  void installed(std::optional<FileURL> executable);

  ArchiveOptionsMode mode_;
  ArchiveFormat format_ = ArchiveFormat::zip;
  Level level_ = Level::normal;
  std::string password_;
  std::string confirmation_;
  bool isPasswordVisible_ = false;
  VolumePreset volumePreset_ = VolumePreset::mb100;
  std::string customMegabytes_;
  std::optional<FileURL> sevenZip_;
  InstallState installState_ = InstallState::idle;
  std::function<void()> onChange_;
};

}  // namespace palvex
