/*
 * Checks the reading of the list from body text up to a real request. The first tests feed literal
 * bodies to the decoder and compare entries, defaults and error types; one covers the language and
 * companion choices. The fixture tests then run the live loader against a test HTTP server with a
 * short idle limit, so that a stalled reply fails quickly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/pages/products/FeaturedAppsResponse.hpp"
#include "palvex/pages/products/LiveFeaturedAppsLoader.hpp"
#include "palvex/platform/HTTPClient.hpp"
#include "palvex/testing/TestHTTPServer.hpp"

namespace palvex {
namespace {

using testing::TestHTTPServer;

// Only slugs are compared, which is enough to show a dropped entry, an extra one or a changed
// order.
struct DecodeCase {
  const char* name;
  std::string body;
  std::vector<std::string> slugs;  // the entries read, in order
};

TEST(FeaturedAppsResponseTest, ReadsBothShapesAndDropsOnlyBadEntries) {
  // In "bad entries" the object without a slug and the number 42 are skipped and "only" remains.
  // In the last case three entries have a value of the wrong type, while the icon of "ok" is a
  // string and so cannot cost the entry.
  const std::vector<DecodeCase> cases = {
      {"empty object", "{}", {}},
      {"ok true", R"({"ok":true,"apps":[{"slug":"a"},{"slug":"b"}]})", {"a", "b"}},
      {"null keys", R"({"ok":null,"apps":null})", {}},
      {"bare array", R"([{"slug":"a"},{"slug":"b"}])", {"a", "b"}},
      {"bad entries", R"({"apps":[{"slug":"only"},{"name_en":"x"},42]})", {"only"}},
      {"empty slug", R"([{"slug":"","name_en":"One","stars":9},{"slug":"b"}])", {"b"}},
      {"wrong types drop the entry",
       R"([{"slug":"s","stars":"3"},{"slug":"n","name_en":1},{"slug":"i","icon":{}},{"slug":"ok","icon":""}])",
       {"ok"}},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, as all cases share the same expectation line.
    SCOPED_TRACE(c.name);
    std::vector<std::string> slugs;
    for (const auto& app : FeaturedAppsResponse::decode(c.body)) slugs.push_back(app.slug);
    EXPECT_EQ(slugs, c.slugs);
  }
}

TEST(FeaturedAppsResponseTest, RefusesBodiesOfNeitherShape) {
  // "ok as text" and "number" are valid JSON and fail on their shape; the others already fail as
  // JSON text.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"html", "<html><body>Bad gateway</body></html>"},
      {"empty", ""},
      {"ok as text", R"({"ok":"yes"})"},
      {"number", "42"},
      {"invalid UTF-8", "[{\"slug\":\"\xff\xfe\"}]"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(FeaturedAppsResponse::decode(body), DecodingError);
  }
  // EXPECT_THROW would check the type alone; catching the error lets the kind be compared too. The
  // body carries a readable entry to show that "ok" false outweighs it.
  try {
    FeaturedAppsResponse::decode(R"({"ok":false,"apps":[{"slug":"a"}]})");
    // Reached only when nothing was thrown, which would otherwise pass unnoticed.
    ADD_FAILURE() << "a declined list was read";
  } catch (const FeaturedAppsError& error) {
    EXPECT_EQ(error.kind(), FeaturedAppsError::Kind::serverDeclined);
  }
}

TEST(FeaturedAppsResponseTest, FillsDefaultsClampsStarsAndKeepsOnlyWebAddresses) {
  // The json delimiter is needed: the text contains alert(1) followed by a quote, which would end
  // a plain raw string there.
  const auto apps = FeaturedAppsResponse::decode(R"json([
    {"slug":"zh","name_zh":"名","intro_zh":"介绍"},
    {"slug":"en","name_en":"Name"},
    {"slug":"s0","stars":0}, {"slug":"s1","stars":1}, {"slug":"s3","stars":3}, {"slug":"s9","stars":9},
    {"slug":"sneg","stars":-3}, {"slug":"sbig","stars":18446744073709551615},
    {"slug":"urls","icon":"https://cdn.example/i.png","homepage_zh":"http://zh.example/","homepage_en":"file:///etc/passwd"},
    {"slug":"bad","icon":"palvex://x","homepage_zh":"javascript:alert(1)","homepage_en":"https://a b/"}
  ])json");
  // Fatal on failure, because the checks below index up to apps[9].
  ASSERT_EQ(apps.size(), 10u);
  EXPECT_EQ(apps[0].nameEn, "名");
  EXPECT_EQ(apps[0].introEn, "介绍");
  EXPECT_EQ(apps[1].nameZh, "");
  EXPECT_EQ(apps[1].nameEn, "Name");
  EXPECT_EQ(apps[1].stars, 5);
  // Entries 2 to 7 are s0, s1, s3, s9, sneg and sbig: 0 and -3 rise to 1, 9 and the largest
  // unsigned value fall to 5, and 1 and 3 stay.
  const std::vector<std::int64_t> stars = {apps[2].stars, apps[3].stars, apps[4].stars,
                                           apps[5].stars, apps[6].stars, apps[7].stars};
  EXPECT_EQ(stars, (std::vector<std::int64_t>{1, 1, 3, 5, 1, 5}));
  EXPECT_EQ(apps[8].icon, "https://cdn.example/i.png");
  EXPECT_EQ(apps[8].homepageZh, "http://zh.example/");
  // Refused for its scheme; the entry itself and its other two addresses survive.
  EXPECT_EQ(apps[8].homepageEn, std::nullopt);
  // An English reader gets the Chinese homepage when the English one was dropped.
  EXPECT_EQ(apps[8].homepage(false), "http://zh.example/");
  EXPECT_EQ(apps[9].icon, std::nullopt);
  EXPECT_EQ(apps[9].homepage(true), std::nullopt);
  EXPECT_EQ(apps[9].homepage(false), std::nullopt);
}

TEST(FeaturedAppTest, LanguageAndCompanion) {
  // The third list holds Chinese only in second place and the last is upper case, so both count as
  // not Chinese; the empty list does.
  const std::vector<std::pair<std::vector<std::string>, bool>> languages = {
      {{"zh_CN"}, true}, {{"zh-Hant-TW"}, true}, {{"en_GB", "zh_CN"}, false}, {{}, true}, {{"ZH"}, false}};
  for (const auto& [list, chinese] : languages) {
    SCOPED_TRACE(list.empty() ? std::string("none") : list.front());
    EXPECT_EQ(FeaturedApp::prefersChinese(list), chinese);
  }
  // Letter case is ignored but the whole slug must match: a trailing space or an added digit gives
  // none.
  const std::vector<std::pair<std::string, std::optional<CompanionApp>>> slugs = {
      {"LOCKWELL", CompanionApp::lockwell}, {"lockWell", CompanionApp::lockwell}, {"bundlet", CompanionApp::bundlet},
      {"glimlet ", std::nullopt},           {"bundlet2", std::nullopt},           {"", std::nullopt}};
  for (const auto& [slug, companion] : slugs) {
    SCOPED_TRACE(slug);
    FeaturedApp app;
    app.slug = slug;
    EXPECT_EQ(app.companion(), companion);
  }
}

// GoogleTest makes a new fixture for each test, so routes and recorded requests do not carry over
// between tests.
class LiveFeaturedAppsLoaderTest : public ::testing::Test {
 protected:
  LiveFeaturedAppsLoader loader(const std::string& path) {
    LiveFeaturedAppsLoader::Limits limits;
    // Well below the 5 s total, so a reply that stalls meets the idle limit first. The size limits
    // keep their defaults of 1 MiB.
    limits.idleTimeout = std::chrono::milliseconds(300);
    limits.totalTimeout = std::chrono::seconds(5);
    return LiveFeaturedAppsLoader(server_.url(path), limits);
  }
  TestHTTPServer server_;
};

TEST_F(LiveFeaturedAppsLoaderTest, AcceptsABodyWhateverTheStatus) {
  // A 500 with a readable list: the status must not keep the entries from being read.
  server_.route("/api/apps.php?exclude=palvex", TestHTTPServer::Reply::withStatus(500, R"([{"slug":"bundlet"}])"));
  auto live = loader("/api/apps.php?exclude=palvex");
  const auto apps = live.load(std::stop_token());
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].slug, "bundlet");
  // Guards the front() below, which is undefined on an empty list.
  ASSERT_FALSE(server_.requests().empty());
  EXPECT_EQ(server_.requests().front().method, "GET");
}

TEST_F(LiveFeaturedAppsLoaderTest, FailsOnAStalledBodyATooLargeBodyAndWithoutAServer) {
  server_.route("/slow", TestHTTPServer::Reply::ok(R"([{"slug":"a"}])").stallingAfter(3));
  // 2u << 20 is 2 MiB, twice the body limit.
  server_.route("/huge", TestHTTPServer::Reply::generated(2u << 20));
  server_.route("/html", TestHTTPServer::Reply::ok("<html></html>"));
  const std::vector<std::pair<std::string, HTTPError::Kind>> transport = {{"/slow", HTTPError::Kind::timedOut},
                                                                          {"/huge", HTTPError::Kind::tooLarge}};
  // Transport errors must leave load() unchanged, so the caller can tell a timeout from an
  // oversized reply.
  for (const auto& [path, kind] : transport) {
    SCOPED_TRACE(path);
    auto live = loader(path);
    try {
      live.load(std::stop_token());
      ADD_FAILURE() << "loaded";
    } catch (const HTTPError& error) {
      EXPECT_EQ(error.kind(), kind);
    }
  }
  // This reply arrives whole and within the limits; it is the decoder that refuses it.
  auto html = loader("/html");
  EXPECT_THROW(html.load(std::stop_token()), DecodingError);

  LiveFeaturedAppsLoader unconfigured("", {});
  try {
    unconfigured.load(std::stop_token());
    ADD_FAILURE() << "loaded";
  } catch (const FeaturedAppsError& error) {
    EXPECT_EQ(error.kind(), FeaturedAppsError::Kind::notConfigured);
  }
  EXPECT_EQ(LiveFeaturedAppsLoader::endpointFor(""), "");
  // The trailing slash of the site must not lead to a double slash before "api".
  EXPECT_EQ(LiveFeaturedAppsLoader::endpointFor("https://maker.test/"),
            "https://maker.test/api/apps.php?exclude=palvex");
}

TEST_F(LiveFeaturedAppsLoaderTest, IconsAreFetchedOnlyFromWebAddressesAndWithinTheirLimit) {
  server_.route("/icon.png", TestHTTPServer::Reply::ok("PNGDATA"));
  // One byte above the limit of 1048576, so the bound itself is tested.
  server_.route("/big.png", TestHTTPServer::Reply::generated((1u << 20) + 1));
  server_.route("/missing.png", TestHTTPServer::Reply::withStatus(404, "nope"));
  // The path plays no part: iconData uses only the URL it is given and the limits.
  auto live = loader("/unused");
  EXPECT_EQ(live.iconData(server_.url("/icon.png"), std::stop_token()), "PNGDATA");
  EXPECT_EQ(live.iconData(server_.url("/big.png"), std::stop_token()), std::nullopt);
  EXPECT_EQ(live.iconData(server_.url("/missing.png"), std::stop_token()), std::nullopt);
  EXPECT_EQ(live.iconData("file:///etc/hostname", std::stop_token()), std::nullopt);
}

}  // namespace
}  // namespace palvex
