/*
 * Answers whether a companion application is present and new enough, and carries out requests to
 * it, all through the shared locator. A request first needs an installed application, then a
 * sufficient version; only then is its deep link opened. Nothing is cached, so each query asks the
 * locator again. The queries let the locator's exceptions through, while the functions that open
 * something turn them into an outcome or drop them.
 */
#include "palvex/pipeline/CompanionAppRegistry.hpp"

#include <exception>
#include <utility>
#include <variant>

#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace

CompanionAppRegistry::CompanionAppRegistry(std::shared_ptr<CompanionLocating> locator)
    : locator_(std::move(locator)) {}

bool CompanionAppRegistry::isInstalled(CompanionApp app) const { return locator_->installedURL(app).has_value(); }

// An unknown version counts as too old: without one, no minimum is reached.
bool CompanionAppRegistry::reaches(CompanionApp app, std::string_view minimum) const {
  const auto version = locator_->installedVersion(app);
  return version && Companion::versionReaches(*version, minimum);
}

bool CompanionAppRegistry::supportsDeepLinks(CompanionApp app) const {
  const auto minimum = Companion::deepLinkMinimumVersion(app);
  if (!minimum) return locator_->installedVersion(app).has_value();
  return reaches(app, *minimum);
}

bool CompanionAppRegistry::supports(const CompanionRequest& request) const {
  const auto minimum = request.minimumCompanionVersion();
  // True without asking the locator, so this says nothing about whether the application is
  // installed; perform() checks that first.
  if (!minimum) return true;
  return reaches(request.companion(), *minimum);
}

CompanionLaunchOutcome CompanionAppRegistry::perform(const CompanionRequest& request) const {
  using Kind = CompanionLaunchOutcome::Kind;
  try {
    const auto application = locator_->installedURL(request.companion());
    if (!application) return {Kind::notInstalled, {}};
    if (supports(request)) {
      try {
        locator_->open(request.deepLink(), *application);
        return {Kind::deepLinkOpened, {}};
      } catch (...) {
        // A companion that refused its deep link is not started in its place.
        return CompanionLaunchOutcome::failed(describe(std::current_exception()));
      }
    }
    // An image to edit has no fallback, so nothing is started. Any other request to an outdated
    // companion, such as a Capture below 1.2.5, starts the application without handing over the
    // request's values.
    if (std::holds_alternative<CompanionRequest::EditImage>(request.value)) return {Kind::unsupported, {}};
    locator_->openApplication(*application);
    return {Kind::launchedOnly, {}};
  } catch (...) {
    return CompanionLaunchOutcome::failed(describe(std::current_exception()));
  }
}

void CompanionAppRegistry::openProductPage(CompanionApp app) const {
  try {
    locator_->open(std::string(Companion::productURL(app)));
  } catch (...) {
    // the page is a courtesy
  }
}

void CompanionAppRegistry::openApplication(CompanionApp app) const {
  try {
    const auto application = locator_->installedURL(app);
    if (!application) {
      openProductPage(app);
      return;
    }
    locator_->openApplication(*application);
  } catch (...) {
    // starting the companion is a courtesy
  }
}

}  // namespace palvex
