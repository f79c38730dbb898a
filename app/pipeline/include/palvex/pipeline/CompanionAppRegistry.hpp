#pragma once

// Handing work to the maker's companion applications: whether one is
// installed and new enough, and the hand-off itself, by deep link when the
// installed version takes it, else by launching the companion so that the
// user repeats the step there. The registry holds only its locator; every
// operation may be called from any thread, and the ones that open something
// block the caller until the desktop has answered.

#include <memory>
#include <optional>
#include <string>

#include "palvex/core/channel/CompanionApp.hpp"
#include "palvex/pipeline/CompanionRequest.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

// Finds and opens the companions; CompanionLocator.hpp has the live one.
class CompanionLocating {
 public:
  virtual ~CompanionLocating() = default;
  // The installed companion's application (its desktop file), or none.
  virtual std::optional<FileURL> installedURL(CompanionApp app) = 0;
  // The installed companion's version, or none.
  virtual std::optional<std::string> installedVersion(CompanionApp app) = 0;
  // Opens the URL (a document or deep link) with the application; throws
  // the desktop's error.
  virtual void open(const std::string& url, const FileURL& withApplicationAt) = 0;
  // Opens the URL with its default handler; throws the desktop's error.
  virtual void open(const std::string& url) = 0;
  // Starts (or brings forward) the application; throws the desktop's error.
  virtual void openApplication(const FileURL& at) = 0;
};

// How a hand-off went.
struct CompanionLaunchOutcome {
  enum class Kind {
    deepLinkOpened,  // the companion took the request
    launchedOnly,    // the companion was started without the request: too old for its deep link
    unsupported,     // an image to edit and a companion too old for it: nothing was opened
    notInstalled,    // nothing was opened
    failed,          // opening or starting failed; `message` is the desktop's
  };
  Kind kind = Kind::notInstalled;
  std::string message;

  static CompanionLaunchOutcome failed(std::string message) { return {Kind::failed, std::move(message)}; }
  bool operator==(const CompanionLaunchOutcome&) const = default;
};

class CompanionAppRegistry {
 public:
  explicit CompanionAppRegistry(std::shared_ptr<CompanionLocating> locator);

  CompanionLocating& locator() const { return *locator_; }

  // Whether the locator finds the companion (in any version).
  bool isInstalled(CompanionApp app) const;
  // Whether the installed version reaches the companion's deep-link minimum
  // (always, for a companion without one). False when not installed or its
  // version is unknown.
  bool supportsDeepLinks(CompanionApp app) const;
  // Whether the installed version reaches the request's minimum; true at
  // once for a request without one.
  bool supports(const CompanionRequest& request) const;
  // Hands the request over. Never throws: every problem is an outcome.
  CompanionLaunchOutcome perform(const CompanionRequest& request) const;
  // Opens the companion's product page; failures are dropped.
  void openProductPage(CompanionApp app) const;
  // Starts the companion, or opens its product page when it is not
  // installed; failures are dropped.
  void openApplication(CompanionApp app) const;

 private:
  bool reaches(CompanionApp app, std::string_view minimum) const;

  std::shared_ptr<CompanionLocating> locator_;
};

}  // namespace palvex
