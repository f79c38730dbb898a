#pragma once

// The featured-apps page: the maker's other applications, fetched each time
// the page is made, one row each (icon, name, stars, a two-line introduction
// and, when the application is installed here, an "installed" chip). A click
// on a row opens the entry's homepage in the browser; an entry without one
// does nothing. A failed load says so and offers Retry; the error itself is
// only logged ("featured apps failed to load", category app). A build that
// names no server says that no list is configured, with nothing to retry.
//
// The list and the icons are fetched on a worker thread of the page's own;
// the page going away stops it. Names and introductions are shown as plain
// text on their lines; icons larger than 1024 pixels a side are not shown.
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QWidget>

#include "palvex/pages/products/FeaturedApp.hpp"
#include "palvex/pages/products/FeaturedAppsLoading.hpp"
#include "palvex/pipeline/CompanionAppRegistry.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace palvex {

class FeaturedIconView;

class ProductsPage final : public QWidget {
  Q_OBJECT

 public:
  enum class State { loading, loaded, failed, notConfigured };

  // The largest icon shown, in pixels a side.
  static constexpr int maximumIconSide = 1024;

  struct Dependencies {
    std::shared_ptr<FeaturedAppsLoading> loader;
    // None: no entry is marked installed.
    std::shared_ptr<CompanionLocating> locator;
    // Opens a web URL in the browser. Default: the desktop's handler.
    std::function<void(const std::string&)> openLink;
    // The user's languages, first preferred.
    std::vector<std::string> languages = FeaturedApp::preferredLanguages();
  };

  explicit ProductsPage(Dependencies dependencies, QWidget* parent = nullptr);
  ~ProductsPage() override;

  State state() const { return state_; }
  const std::vector<FeaturedApp>& apps() const { return apps_; }
  // The row buttons, in list order.
  QList<QPushButton*> rows() const;
  // Whether the row's icon image has arrived.
  bool hasIcon(int row) const;

  // Retry: back to loading and a new fetch.
  void retry();

  // An icon image, decoded from `data`, when it is an image of at most
  // maximumIconSide pixels a side. Any thread.
  static std::optional<QImage> decodeIcon(const std::string& data);

 private:
  void load();
  void finish(std::uint64_t attempt, std::optional<std::vector<FeaturedApp>> apps, bool notConfigured);
  void showState();
  QWidget* makeRow(const FeaturedApp& app, int index);
  void setIcon(std::uint64_t attempt, int index, const QImage& image);

  Dependencies dependencies_;
  bool chinese_;
  State state_ = State::loading;
  std::vector<FeaturedApp> apps_;
  std::uint64_t attempt_ = 0;
  std::shared_ptr<ProductsPage*> self_;
  QVBoxLayout* section_;
  QWidget* content_ = nullptr;
  std::vector<FeaturedIconView*> icons_;
  std::jthread worker_;
};

}  // namespace palvex
