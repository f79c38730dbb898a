/*
 * Drives the page through its states with a loader that answers from a script instead of the
 * network. The page loads on its own worker thread, so each test runs the event loop until the
 * expected state shows and only then looks at the widgets, which it finds by object name. Loader
 * and list of opened links belong to the fixture, which lets a test script the answers beforehand
 * and count the effects afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/feedback/widgets/StatusChip.hpp"
#include "palvex/pages/products/FeaturedAppsResponse.hpp"
#include "palvex/pages/products/LiveFeaturedAppsLoader.hpp"
#include "palvex/pages/products/widgets/ProductsPage.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/testing/WidgetTesting.hpp"

namespace palvex {
namespace {

using testing::child;
using testing::processEventsUntil;

// Answers each load with the next scripted answer (an error when none is
// left), or holds it until released.
class ScriptedLoader final : public FeaturedAppsLoading {
 public:
  // Indexed by the number of the load, first load first; none at an index makes that load fail.
  std::vector<std::optional<std::vector<FeaturedApp>>> answers;
  std::map<std::string, std::string> icons;
  // Set this, the answers and the icons before the page is made: the worker reads them without a
  // lock.
  bool hold = false;
  // Atomic because the worker counts up while the test thread polls it.
  std::atomic<int> loads{0};

  std::vector<FeaturedApp> load(std::stop_token stop) override {
    // Takes the old value, so the first load gets index 0 even though the count already reads 1.
    const int index = loads++;
    if (hold) {
      std::unique_lock lock(mutex_);
      std::condition_variable_any wake;
      // The predicate is never true, so a stop request is the only way out of this wait. The mutex
      // is there just because the wait needs a lock.
      wake.wait(lock, stop, [] { return false; });
      throw CancellationError();
    }
    if (index >= static_cast<int>(answers.size()) || !answers[static_cast<std::size_t>(index)]) {
      throw FeaturedAppsError(FeaturedAppsError::Kind::serverDeclined);
    }
    return *answers[static_cast<std::size_t>(index)];
  }
  std::optional<std::string> iconData(const std::string& url, std::stop_token) override {
    // An address without scripted bytes gives none, like an icon that could not be fetched.
    const auto found = icons.find(url);
    return found == icons.end() ? std::nullopt : std::optional(found->second);
  }

 private:
  std::mutex mutex_;
};

// Reports a single companion as installed, so a test can tell a marked row from an unmarked one.
class OnlyBundlet final : public CompanionLocating {
 public:
  std::optional<FileURL> installedURL(CompanionApp app) override {
    if (app == CompanionApp::bundlet) return FileURL::path("/usr/share/applications/bundlet.desktop");
    return std::nullopt;
  }
  std::optional<std::string> installedVersion(CompanionApp) override { return std::nullopt; }
  void open(const std::string&, const FileURL&) override {}
  void open(const std::string&) override {}
  void openApplication(const FileURL&) override {}
};

// Encodes a one-colour image of the given size in memory, so icon limits can be tested to the
// pixel without image files.
std::string png(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor(40, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The buffer has to be open for writing before the image is saved into it.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Fills only the English fields, which suits the fixture's "en_GB" page; on a Chinese page the
// name and introduction would be empty.
FeaturedApp app(std::string slug, std::string name, std::int64_t stars, std::optional<std::string> homepage) {
  FeaturedApp entry;
  entry.slug = std::move(slug);
  entry.nameEn = std::move(name);
  entry.introEn =
      "A longer introduction that says what the application does, and then goes on to say it once more "
      "in other words, so that it needs more than two lines in the page's column.";
  entry.stars = stars;
  entry.homepageEn = std::move(homepage);
  return entry;
}

class ProductsPageTest : public ::testing::Test {
 protected:
  std::unique_ptr<ProductsPage> makePage() {
    ProductsPage::Dependencies dependencies;
    dependencies.loader = loader_;
    dependencies.locator = std::make_shared<OnlyBundlet>();
    // Records the address instead of opening a browser. It captures the fixture, so the page must
    // not outlive it; the tests hold the page in a local variable, which goes first.
    dependencies.openLink = [this](const std::string& url) { opened_.push_back(url); };
    // Fixed, so that the locale of the machine running the tests does not choose the texts.
    dependencies.languages = {"en_GB"};
    auto page = std::make_unique<ProductsPage>(std::move(dependencies));
    page->resize(820, 560);
    return page;
  }

  L10n::ScopedTestMode texts_;
  // Shared with the page, so the test still reaches the loader's count while the page uses it.
  std::shared_ptr<ScriptedLoader> loader_ = std::make_shared<ScriptedLoader>();
  std::vector<std::string> opened_;
};

TEST_F(ProductsPageTest, ListsEntriesMarksInstalledCompanionsAndOpensHomepages) {
  // The capital B checks that the companion is found regardless of case; the name has an
  // ampersand, markup and a line break to show that none of them is interpreted.
  auto bundlet = app("Bundlet", "Bundlet & <b>Archives</b>\nsecond line", 3, "https://maker.test/bundlet");
  bundlet.icon = "https://maker.test/bundlet.png";
  auto noPage = app("other", "No Homepage", 5, std::nullopt);
  noPage.icon = "https://maker.test/huge.png";
  loader_->answers = {std::vector<FeaturedApp>{bundlet, noPage}};
  // 1025 by 8 is a tiny image, but one side is a pixel over the limit of 1024.
  loader_->icons = {{"https://maker.test/bundlet.png", png(64, 64)}, {"https://maker.test/huge.png", png(1025, 8)}};
  auto page = makePage();
  page->show();
  ASSERT_TRUE(processEventsUntil([&] { return page->state() == ProductsPage::State::loaded; }));
  const auto rows = page->rows();
  // Fatal, since both rows are indexed below.
  ASSERT_EQ(rows.size(), 2);

  // Names are plain text on one line.
  auto* name = child<QLabel>(rows[0], "products.row.name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
  EXPECT_FALSE(name->text().contains('\n'));
  // One star character, U+2605, for each star of the entry: three here and five in the next row.
  EXPECT_EQ(child<QLabel>(rows[0], "products.row.stars")->text(), QString(3, QChar(0x2605)));
  EXPECT_EQ(child<QLabel>(rows[1], "products.row.stars")->text(), QString(5, QChar(0x2605)));
  EXPECT_NE(rows[0]->findChild<StatusChip*>("products.installed"), nullptr);
  EXPECT_EQ(rows[1]->findChild<StatusChip*>("products.installed"), nullptr);
  EXPECT_NE(rows[1]->findChild<QLabel*>("products.row.arrow"), nullptr);

  // The small icon arrives; the one larger than 1024 pixels a side never does.
  ASSERT_TRUE(processEventsUntil([&] { return page->hasIcon(0); }));
  // Runs what is already queued, so an image wrongly delivered for the second row could still
  // show.
  testing::processPendingEvents();
  EXPECT_FALSE(page->hasIcon(1));
  EXPECT_FALSE(ProductsPage::decodeIcon(png(1025, 8)).has_value());
  EXPECT_FALSE(ProductsPage::decodeIcon("not an image").has_value());
  // The limit is inclusive: exactly 1024 on both sides is accepted.
  EXPECT_TRUE(ProductsPage::decodeIcon(png(1024, 1024)).has_value());

  rows[0]->click();
  // This entry has no homepage, so the click must add nothing; the list below therefore holds one
  // address, not two.
  rows[1]->click();
  EXPECT_EQ(opened_, std::vector<std::string>{"https://maker.test/bundlet"});
  testing::saveScreenshots(*page, "products-page");
}

TEST_F(ProductsPageTest, FailureOffersRetryWhichLoadsAgain) {
  // The first load fails and the second succeeds with no entries, which leads to the "empty" label
  // rather than to rows.
  loader_->answers = {std::nullopt, std::vector<FeaturedApp>{}};
  auto page = makePage();
  ASSERT_TRUE(processEventsUntil([&] { return page->state() == ProductsPage::State::failed; }));
  EXPECT_NE(child<QLabel>(page.get(), "products.failed"), nullptr);
  auto* retry = child<QPushButton>(page.get(), "products.retry");
  ASSERT_NE(retry, nullptr);
  testing::saveScreenshots(*page, "products-page-failed");
  retry->click();
  // Checked before the event loop runs again: the click itself must put the page back to loading.
  EXPECT_EQ(page->state(), ProductsPage::State::loading);
  ASSERT_TRUE(processEventsUntil([&] { return page->state() == ProductsPage::State::loaded; }));
  EXPECT_NE(child<QLabel>(page.get(), "products.empty"), nullptr);
  EXPECT_TRUE(page->rows().isEmpty());
  // One load from making the page and one from Retry; a higher count would mean an unasked fetch.
  EXPECT_EQ(loader_->loads.load(), 2);
}

TEST_F(ProductsPageTest, LeavingDuringAFetchStopsIt) {
  // Must precede makePage(), as the page starts to load when it is made.
  loader_->hold = true;
  auto page = makePage();
  // Waits until the worker has entered load(); otherwise the page might go away before there is a
  // fetch to stop.
  ASSERT_TRUE(processEventsUntil([&] { return loader_->loads.load() == 1; }));
  EXPECT_NE(child<QLabel>(page.get(), "products.loading"), nullptr);
  page.reset();  // joins the worker, which only ends when stopped
  // Runs events left over from the worker, which must not reach the page that is gone.
  testing::processPendingEvents();
}

TEST_F(ProductsPageTest, WithoutAConfiguredServerThePageSaysSoAndOffersNoRetry) {
  ProductsPage::Dependencies dependencies;
  // The real loader with an empty endpoint throws notConfigured before any request, so this test
  // needs no server.
  dependencies.loader = std::make_shared<LiveFeaturedAppsLoader>("", LiveFeaturedAppsLoader::Limits());
  ProductsPage page(std::move(dependencies));
  page.resize(560, 400);
  ASSERT_TRUE(processEventsUntil([&] { return page.state() == ProductsPage::State::notConfigured; }));
  // The expected text is the key itself, not a translation, so wording changes do not break the
  // test.
  EXPECT_EQ(child<QLabel>(&page, "products.notConfigured")->text(), "products.notConfigured");
  // A retry could only fail the same way, so neither the button nor the general failure label may
  // appear.
  EXPECT_EQ(page.findChild<QPushButton*>("products.retry"), nullptr);
  EXPECT_EQ(page.findChild<QLabel*>("products.failed"), nullptr);
  testing::saveScreenshots(page, "products-page-not-configured");
}

}  // namespace
}  // namespace palvex
