#pragma once

// What can be handed over to a companion application, and the deep link that
// carries it: "<scheme>://<host>?<items>&x-source=palvex&v=1", for example
// "bundlet://extract?path=%2Fa.zip&path=%2Fb.rar&mode=folder&x-source=palvex&v=1".
// Query values are percent-encoded (every byte but letters, digits and
// "-._~/:@!$'()*,;?"), so "&", "=", "+" and "#" in a path never break the
// link. A "path" is the file's decoded file-system path.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "palvex/core/channel/CompanionApp.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

// The two query items that end every deep link, in this order.
namespace LatticeDeepLink {
inline const std::vector<std::pair<std::string, std::string>> sourceItems{{"x-source", "palvex"}, {"v", "1"}};
}

struct CompanionRequest {
  struct Capture {
    std::string mode;
    bool operator==(const Capture&) const = default;
  };
  struct EditImage {
    FileURL image;
    bool operator==(const EditImage&) const = default;
  };
  struct Protect {
    std::string action;
    std::string bundleID;  // of the application to protect
    bool operator==(const Protect&) const = default;
  };
  struct OpenArchive {
    FileURL archive;
    bool operator==(const OpenArchive&) const = default;
  };
  struct ExtractArchives {
    std::vector<FileURL> archives;
    bool operator==(const ExtractArchives&) const = default;
  };
  struct JoinVolumes {
    FileURL firstVolume;
    bool operator==(const JoinVolumes&) const = default;
  };

  std::variant<Capture, EditImage, Protect, OpenArchive, ExtractArchives, JoinVolumes> value;

  static CompanionRequest capture(std::string mode) { return {Capture{std::move(mode)}}; }
  static CompanionRequest editImage(FileURL image) { return {EditImage{std::move(image)}}; }
  static CompanionRequest protect(std::string action, std::string bundleID) {
    return {Protect{std::move(action), std::move(bundleID)}};
  }
  static CompanionRequest openArchive(FileURL archive) { return {OpenArchive{std::move(archive)}}; }
  static CompanionRequest extractArchives(std::vector<FileURL> archives) {
    return {ExtractArchives{std::move(archives)}};
  }
  static CompanionRequest joinVolumes(FileURL firstVolume) { return {JoinVolumes{std::move(firstVolume)}}; }

  // The companion that takes the request.
  CompanionApp companion() const;
  // The oldest companion version that takes it; none for a protect request.
  std::optional<std::string_view> minimumCompanionVersion() const;
  // The deep link that carries it.
  std::string deepLink() const;

  bool operator==(const CompanionRequest&) const = default;
};

}  // namespace palvex
