/*
 * Holds the state behind the window and computes the answers from it. The setters go through one
 * helper that stores a changed value and then notifies, so a listener reads the new state back.
 * Whether the choice may be submitted, its volume size and its note are worked out from the fields
 * at each call, with nothing cached. The mode, fixed at construction, decides whether the password
 * or the volume size counts. An install moves the state to installing, and its answer moves it on
 * to idle or failed.
 */
#include "palvex/windows/archiveoptions/ArchiveOptionsModel.hpp"

#include "palvex/windows/typedinput/TypedNumber.hpp"

namespace palvex {

namespace {

constexpr std::int64_t kMebibyte = 1048576;

}  // namespace

// Searching the list instead of casting keeps an unlisted number such as 3 from becoming a Level.
std::optional<ArchiveOptionsModel::Level> ArchiveOptionsModel::level(std::int64_t rawValue) {
  for (Level level : allLevels) {
    if (static_cast<std::int64_t>(level) == rawValue) return level;
  }
  return std::nullopt;
}

std::optional<ArchiveOptionsModel::VolumePreset> ArchiveOptionsModel::volumePreset(std::int64_t rawValue) {
  for (VolumePreset preset : allVolumePresets) {
    if (static_cast<std::int64_t>(preset) == rawValue) return preset;
  }
  return std::nullopt;
}

std::string_view ArchiveOptionsModel::titleKey(Level level) {
  switch (level) {
    case Level::store:
      return "archive.level.store";
    case Level::fast:
      return "archive.level.fast";
    case Level::normal:
      return "archive.level.normal";
    case Level::best:
      return "archive.level.best";
  }
  return "archive.level.normal";
}

std::string_view ArchiveOptionsModel::titleKey(VolumePreset preset) {
  switch (preset) {
    case VolumePreset::mb100:
      return "archive.volumes.100mb";
    case VolumePreset::mb500:
      return "archive.volumes.500mb";
    case VolumePreset::gb1:
      return "archive.volumes.1gb";
    case VolumePreset::gb2:
      return "archive.volumes.2gb";
    case VolumePreset::custom:
      return "archive.volumes.custom";
  }
  return "archive.volumes.custom";
}

std::optional<std::int64_t> ArchiveOptionsModel::customVolumeBytes(std::string_view megabytes) {
  const auto number = TypedNumber::wholeNumber(megabytes);
  // Zero and negative numbers stop here, so a returned size is at least 1048576 bytes.
  if (!number || *number <= 0) return std::nullopt;
  std::int64_t bytes = 0;
  // Signed overflow is undefined in C++, so the builtin detects it: 8796093022208 times 1048576 is
  // 2 to the 63rd, one past the largest value.
  if (__builtin_mul_overflow(*number, kMebibyte, &bytes)) return std::nullopt;
  return bytes;
}

std::shared_ptr<ArchiveOptionsModel> ArchiveOptionsModel::make(ArchiveOptionsMode mode,
                                                               std::optional<FileURL> sevenZip) {
  // The constructor is private, which rules out std::make_shared; shared ownership is needed for
  // weak_from_this() in installSevenZip().
  return std::shared_ptr<ArchiveOptionsModel>(new ArchiveOptionsModel(mode, std::move(sevenZip)));
}

template <typename T>
void ArchiveOptionsModel::assign(T& field, T value) {
  // A listener that writes the same value back ends here instead of notifying again.
  if (field == value) return;
  field = std::move(value);
  if (onChange_) onChange_();
}

void ArchiveOptionsModel::setFormat(ArchiveFormat format) { assign(format_, format); }
void ArchiveOptionsModel::setLevel(Level level) { assign(level_, level); }
void ArchiveOptionsModel::setPassword(std::string password) { assign(password_, std::move(password)); }
void ArchiveOptionsModel::setConfirmation(std::string confirmation) { assign(confirmation_, std::move(confirmation)); }
void ArchiveOptionsModel::setPasswordVisible(bool visible) { assign(isPasswordVisible_, visible); }
void ArchiveOptionsModel::setVolumePreset(VolumePreset preset) { assign(volumePreset_, preset); }
void ArchiveOptionsModel::setCustomMegabytes(std::string text) { assign(customMegabytes_, std::move(text)); }

std::vector<ArchiveFormat> ArchiveOptionsModel::formats() const {
  if (isSevenZipAvailable()) return {ArchiveFormat::zip, ArchiveFormat::sevenZip};
  return {ArchiveFormat::zip};
}

std::optional<std::int64_t> ArchiveOptionsModel::volumeSize() const {
  // The product needs 64 bits: gb2 gives 2048 times 1048576, or 2147483648, one more than a signed
  // 32-bit integer holds.
  if (volumePreset_ != VolumePreset::custom) return static_cast<std::int64_t>(volumePreset_) * kMebibyte;
  return customVolumeBytes(customMegabytes_);
}

bool ArchiveOptionsModel::canSubmit() const {
  // setFormat() takes a format that formats() does not offer, so the pairing is checked here.
  if (format_ == ArchiveFormat::sevenZip && !isSevenZipAvailable()) return false;
  if (mode_ == ArchiveOptionsMode::volumes) return volumeSize().has_value();
  // A password of spaces is a password: nothing is trimmed.
  return !password_.empty() && passwordsMatch();
}

ArchiveOptionsChoice ArchiveOptionsModel::choice() const {
  const auto rawLevel = static_cast<std::int64_t>(level_);
  if (mode_ == ArchiveOptionsMode::encrypted) {
    return {ArchiveCreationOptions::make(format_, rawLevel, password_, std::nullopt), sevenZip_};
  }
  return {ArchiveCreationOptions::make(format_, rawLevel, std::nullopt, volumeSize()), sevenZip_};
}

std::string_view ArchiveOptionsModel::noteKey() const {
  const bool sevenZipFormat = format_ == ArchiveFormat::sevenZip;
  if (mode_ == ArchiveOptionsMode::encrypted) {
    if (!isSevenZipAvailable()) return "archive.options.legacy";
    return sevenZipFormat ? "archive.options.aes7z" : "archive.options.aes";
  }
  if (!isSevenZipAvailable()) return "archive.volumes.legacy";
  return sevenZipFormat ? "archive.volumes.note7z" : "archive.volumes.noteZip";
}

void ArchiveOptionsModel::installSevenZip(const std::function<void(ArchiveToolHook::InstallAnswer)>& install) {
  if (installState_ == InstallState::installing || !install) return;
  // The state changes before the call because the answer may arrive inside install() itself, and
  // installed() drops an answer that finds another state.
  assign(installState_, InstallState::installing);
  // The weak reference keeps a pending install from holding the model, and the password in it,
  // alive.
  install([weak = weak_from_this()](std::optional<FileURL> executable) {
    if (const auto model = weak.lock()) model->installed(std::move(executable));
  });
}

void ArchiveOptionsModel::installed(std::optional<FileURL> executable) {
  if (installState_ != InstallState::installing) return;
  if (!executable) {
    assign(installState_, InstallState::failed);
    return;
  }
  // Listeners may be notified twice: first with the program known while the state is still
  // installing, then with idle.
  assign(sevenZip_, std::move(executable));
  assign(installState_, InstallState::idle);
}

}  // namespace palvex
