// Web pages open with the user's default handler of https, and nothing else
// opens. GIO reads the data and configuration folders once per process, so
// this program holds one test that sets them before anything asks.

#include "palvex/platform/DesktopApplications.hpp"

#include <gtest/gtest.h>

#include <string>

#include "palvex/testing/TestEnvironment.hpp"

namespace palvex {
namespace {

namespace fs = std::filesystem;

std::string entry(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %u\n" + extra;
}

TEST(DesktopApplicationsWebPage, OpensOnlyHttpsAddresses) {
  // A stand-in browser claims every scheme asked below, so a refusal is the
  // address's own and nothing real is ever opened.
  testing::ScopedHome home;
  testing::TempDir system;
  testing::ScopedEnv dataDirs("XDG_DATA_DIRS", system.path().string());
  testing::ScopedEnv configDirs("XDG_CONFIG_DIRS", (home.home() / "no-system-config").string());
  const auto user = home.dataHome() / "applications";
  fs::create_directories(user);
  fs::create_directories(home.configHome());
  const std::string schemes[] = {"https", "http", "file", "palvex-test", "javascript"};
  std::string claims = "MimeType=";
  std::string cache = "[MIME Cache]\n";
  std::string defaults = "[Default Applications]\n";
  for (const auto& scheme : schemes) {
    claims += "x-scheme-handler/" + scheme + ";";
    cache += "x-scheme-handler/" + scheme + "=org.example.Browser.desktop;\n";
    defaults += "x-scheme-handler/" + scheme + "=org.example.Browser.desktop\n";
  }
  testing::writeFile(user / "org.example.Browser.desktop", entry("Browser", claims + "\n"));
  testing::writeFile(user / "mimeinfo.cache", cache);
  testing::writeFile(home.configHome() / "mimeapps.list", defaults);

  const struct {
    std::string url;
    bool opens;
  } cases[] = {
      {"https://example.org/page?x=1", true},
      {"http://example.org/", false},
      {"file:///etc/passwd", false},
      {"palvex-test://example.org/", false},
      {"javascript:alert(1)", false},
      {"https:///no-host", false},
      {"https://", false},
      {"example.org", false},
      {"", false},
      {std::string("https://example.org/\0x", 22), false},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopApplications::openWebPage(c.url), c.opens) << c.url;
}

}  // namespace
}  // namespace palvex
