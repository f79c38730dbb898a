// The about page: which links it offers, what a click opens, the version
// line and the update check.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/BrandIcon.hpp"
#include "palvex/pages/about/widgets/AboutPage.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

// A fully filled record for the page tests. The values are positional: version, build, website,
// feedback, privacy, terms, so swapping two of the addresses would still compile and only show up
// as a wrong target.
AboutInfo sample() {
  return AboutInfo{"0.1.0", "42", "https://palvex.test/", "mailto:feedback@palvex.test",
                   "https://palvex.test/privacy", "https://palvex.test/terms"};
}

TEST(AboutInfoTest, OnlyOpenableAddressesGetARow) {
  struct Case {
    std::string url;
    bool web;
    bool feedback;
  };
  const std::vector<Case> cases = {
      {"https://palvex.test/", true, true},
      {"HTTP://palvex.test/a?b#c", true, true},
      {"mailto:me@palvex.test", false, true},
      {"", false, false},
      {"https://", false, false},
      {"https:///etc/passwd", false, false},
      {"file:///etc/passwd", false, false},
      {"palvex://request?id=1", false, false},
      {"javascript:alert(1)", false, false},
      {"mailto:", false, false},
      {"https://palvex.test/a b", false, false},
      {"https://palvex.test/\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(isOpenableLink(c.url, false), c.web);
    EXPECT_EQ(isOpenableLink(c.url, true), c.feedback);
    // The privacy address stays empty, so every case also shows that an empty address adds no
    // entry between feedback and terms. The mailto case must therefore give one entry,
    // about.feedback.
    const AboutInfo info{"1", "2", c.url, c.url, "", c.url};
    std::vector<AboutInfo::Link> expected;
    if (c.web) expected.push_back({"about.website", c.url});
    if (c.feedback) expected.push_back({"about.feedback", c.url});
    if (c.web) expected.push_back({"about.terms", c.url});
    // Compares order as well as content: website, feedback, terms.
    EXPECT_EQ(info.links(), expected);
  }
}

TEST(AboutInfoTest, BuildWithoutAddressesHasNoLinksAndAVersion) {
  const AboutInfo info = AboutInfo::current();
  EXPECT_FALSE(info.shortVersion.empty());
  EXPECT_FALSE(info.buildNumber.empty());
  EXPECT_TRUE(info.links().empty());  // the test build configures none
}

TEST(AboutPageTest, LinksOpenTheirTargetsAndUpdatesAreSaidToComeFromThePackageManager) {
  // Must exist before the page is built, because the constructor looks its texts up. In this mode
  // a text reads as its key with the arguments in brackets, which the version check below relies
  // on.
  L10n::ScopedTestMode keys;
  std::vector<std::string> opened;
  AboutPage page(sample(), [&](const std::string& url) { opened.push_back(url); });
  page.resize(600, 640);
  page.show();
  EXPECT_EQ(page.versionLine()->text(), "about.version %@ %@(0.1.0, 42)");
  EXPECT_TRUE(page.versionLine()->textInteractionFlags() & Qt::TextSelectableByMouse);

  const std::vector<std::pair<const char*, std::string>> rows = {
      {"about.website", "https://palvex.test/"},
      {"about.feedback", "mailto:feedback@palvex.test"},
      {"about.privacy", "https://palvex.test/privacy"},
      {"about.terms", "https://palvex.test/terms"},
  };
  for (const auto& [key, url] : rows) {
    SCOPED_TRACE(key);
    // Emptied for each row, so the comparison after the click proves that this click opened
    // exactly one address.
    opened.clear();
    auto* row = testing::child<QPushButton>(&page, key);
    // Asserts rather than expects, since the next step dereferences the row.
    ASSERT_NE(row, nullptr);
    // The gap between the title and the arrow counts too.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    EXPECT_EQ(opened, std::vector<std::string>{url});
  }
  // No button that checks nothing: a line says where updates come from.
  EXPECT_EQ(page.findChild<QPushButton*>("about.checkUpdates"), nullptr);
  EXPECT_EQ(testing::child<QLabel>(&page, "about.updates.packageManager")->text(), "about.updates.packageManager");
}

TEST(AboutPageTest, EmptyAddressesHideTheirRowsAndAMissingVersionReadsZero) {
  L10n::ScopedTestMode keys;
  // Two reasons for a hidden row: website and terms are empty, while privacy has an address whose
  // scheme is not accepted.
  AboutInfo info = AboutInfo{"0", "0", "", "mailto:feedback@palvex.test", "ftp://palvex.test", ""};
  AboutPage page(info, [](const std::string&) {});
  for (const char* hidden : {"about.website", "about.privacy", "about.terms"}) {
    EXPECT_EQ(page.findChild<QPushButton*>(hidden), nullptr) << hidden;
  }
  EXPECT_NE(page.findChild<QPushButton*>("about.feedback"), nullptr);
  EXPECT_EQ(page.versionLine()->text(), "about.version %@ %@(0, 0)");
}

TEST(AboutPageTest, Screenshot) {
  // No text test mode here, so the picture shows the looked-up texts instead of their keys.
  AboutPage page(sample(), [](const std::string&) {});
  page.resize(600, 600);
  page.show();
  // The program's own icon, compiled in where no theme has it.
  EXPECT_FALSE(BrandIcon::applicationIcon().pixmap(64).isNull());
  testing::saveScreenshots(page, "about");
}

}  // namespace
}  // namespace palvex
