#pragma once

// What the about page shows: the version, the build number and the maker's
// addresses, as the build configured them.

#include <string>
#include <vector>

namespace palvex {

struct AboutInfo {
  // One link row: its title key and the address it opens.
  struct Link {
    std::string titleKey;
    std::string url;
    bool operator==(const Link&) const = default;
  };

  std::string shortVersion;  // "0" when unknown
  std::string buildNumber;   // "0" when unknown
  std::string websiteURL;
  std::string feedbackURL;
  std::string privacyURL;
  std::string termsURL;

  // The values of this build.
  static AboutInfo current();

  // The rows in page order ("about.website", "about.feedback",
  // "about.privacy", "about.terms") whose address can be opened: web pages
  // only over http or https, feedback also as a "mailto:" address. An empty
  // or any other address has no row.
  std::vector<Link> links() const;
};

// True for an absolute http or https address with a host, or, when
// `mailAllowed`, a "mailto:" address; never for one that holds white space
// or control characters.
bool isOpenableLink(const std::string& url, bool mailAllowed);

}  // namespace palvex
