/*
 * Carries out workspace requests through the desktop's launching, file manager and Trash services,
 * converting file URLs to the URI texts or paths those take. Failures are treated in two ways:
 * showing or revealing results and looking up an application swallow exceptions, while opening,
 * launching and trashing let them reach the caller. Revealing goes through the callback given at
 * construction, whereas showInFileManager calls the file manager directly.
 */
#include "palvex/pipeline/SystemWorkspace.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "palvex/platform/DesktopLaunching.hpp"
#include "palvex/platform/FileManager.hpp"
#include "palvex/platform/Trash.hpp"
#include "palvex/stores/InstalledApplications.hpp"
#include "palvex/support/Log.hpp"

namespace palvex {

namespace {

std::vector<std::string> uriTexts(const std::vector<FileURL>& urls) {
  std::vector<std::string> texts;
  texts.reserve(urls.size());
  for (const auto& url : urls) texts.push_back(url.string());
  return texts;
}

// Where an item landed, as a URL of the same kind as the one given.
FileURL landedURL(const std::filesystem::path& landed, const FileURL& given) {
  return FileURL::path(landed.native(), given.isDirectory());
}

}  // namespace

void SystemWorkspace::showInFileManager(const std::vector<FileURL>& urls) {
  if (urls.empty()) return;
  try {
    FileManager::showItems(uriTexts(urls));
  } catch (const std::exception& error) {
    Log::app().error("Could not show results in the file manager", error);
  } catch (...) {
    // showing results is a courtesy
  }
}

SystemWorkspace::SystemWorkspace(bool revealsResults, Select select)
    : revealsResults_(revealsResults), select_(std::move(select)) {}

// A lookup that throws gives the same answer as an application that isn't found, so callers have a
// single empty case to handle.
std::optional<FileURL> SystemWorkspace::applicationURL(const std::string& bundleIdentifier) {
  try {
    const auto file = InstalledApplications::applicationFile(bundleIdentifier);
    if (!file) return std::nullopt;
    return FileURL::fromPath(file->native());
  } catch (...) {
    return std::nullopt;
  }
}

void SystemWorkspace::open(const std::vector<FileURL>& urls, const FileURL& withApplicationAt) {
  DesktopLaunching::openWith(withApplicationAt.path(), uriTexts(urls));
}

void SystemWorkspace::open(const FileURL& url) { DesktopLaunching::openDefault(url.string()); }

void SystemWorkspace::launch(const FileURL& applicationAt, const std::vector<std::string>& arguments) {
  DesktopLaunching::launch(applicationAt.path(), arguments);
}

void SystemWorkspace::revealInFinder(const std::vector<FileURL>& urls) {
  // Both the flag and a usable callback are needed; otherwise the request is silently dropped.
  if (!revealsResults_ || !select_) return;
  try {
    select_(urls);
  } catch (...) {
    // revealing never fails the request
  }
}

std::map<FileURL, FileURL> SystemWorkspace::trash(const std::vector<FileURL>& urls) {
  std::vector<FileURL> items;
  // Repeated URLs are dropped so that no item is handed to the Trash twice. First-seen order is
  // kept because the results are matched up by index below.
  for (const auto& url : urls)
    if (std::find(items.begin(), items.end(), url) == items.end()) items.push_back(url);
  std::vector<std::filesystem::path> paths;
  paths.reserve(items.size());
  for (const auto& item : items) paths.emplace_back(item.path());
  // The loop below relies on one landed path per entry of paths, in the same order.
  const auto landed = Trash::trashTogether(paths);
  std::map<FileURL, FileURL> result;
  for (std::size_t index = 0; index < items.size(); ++index)
    result.emplace(items[index], landedURL(landed[index], items[index]));
  return result;
}

// Trashes the item at url but passes recordedAs as its original path, for an item that currently
// sits under another name. The returned URL takes its directory flag from url, not from
// recordedAs.
std::optional<FileURL> trashItem(const FileURL& url, const FileURL& recordedAs) {
  const std::filesystem::path item(url.path());
  const auto landed = Trash::forItem(item).trash(item, recordedAs.path());
  return landedURL(landed, url);
}

}  // namespace palvex
