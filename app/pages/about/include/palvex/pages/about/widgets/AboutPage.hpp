#pragma once

// The "about" page: the program's icon, name, version and build (the line
// can be selected and copied), where updates come from (the package
// manager: the program has no updater of its own), and the maker's links (a
// row only for an address the build was given). It keeps no state and
// writes nothing. Main thread.

#include <functional>
#include <string>

#include <QWidget>

#include "palvex/pages/about/AboutInfo.hpp"

class QLabel;

namespace palvex {

class AboutPage : public QWidget {
  Q_OBJECT

 public:
  using OpenURL = std::function<void(const std::string&)>;

  // `openURL`: none opens with the desktop's default handler.
  explicit AboutPage(AboutInfo info, OpenURL openURL = {}, QWidget* parent = nullptr);

  QLabel* versionLine() const { return version_; }

 private:
  QLabel* version_ = nullptr;
};

}  // namespace palvex
