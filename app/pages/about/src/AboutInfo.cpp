/*
 * Fills AboutInfo from the build's macros and decides which of its addresses become link rows.
 * links() passes each address through isOpenableLink, so a refused one simply leaves no row.
 */
#include "palvex/pages/about/AboutInfo.hpp"

#include <algorithm>
#include <cctype>

namespace palvex {

namespace {

std::string orZero(std::string value) { return value.empty() ? "0" : value; }

// The prefix must be given in lower case, as only the text's characters are lowered. The size test
// comes first so std::equal can't read past the text.
bool startsWithCaseless(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char wanted, char given) { return std::tolower(static_cast<unsigned char>(given)) == wanted; });
}

}  // namespace

AboutInfo AboutInfo::current() {
  // Filled by position: the order must follow the struct's members, and as all are strings the
  // compiler won't notice a swap.
  return AboutInfo{orZero(PALVEX_VERSION), orZero(PALVEX_BUILD_NUMBER), PALVEX_WEBSITE_URL,
                   PALVEX_FEEDBACK_URL,    PALVEX_PRIVACY_URL,           PALVEX_TERMS_URL};
}

bool isOpenableLink(const std::string& url, bool mailAllowed) {
  if (url.empty() || std::any_of(url.begin(), url.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
      })) {
    return false;
  }
  for (std::string_view scheme : {"https://", "http://"}) {
    if (startsWithCaseless(url, scheme)) {
      const std::string rest = url.substr(scheme.size());
      return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
    }
  }
  return mailAllowed && startsWithCaseless(url, "mailto:") && url.size() > 7;
}

std::vector<AboutInfo::Link> AboutInfo::links() const {
  std::vector<Link> rows;
  auto add = [&](const char* key, const std::string& url, bool mail) {
    if (isOpenableLink(url, mail)) rows.push_back({key, url});
  };
  add("about.website", websiteURL, false);
  add("about.feedback", feedbackURL, true);
  add("about.privacy", privacyURL, false);
  add("about.terms", termsURL, false);
  return rows;
}

}  // namespace palvex
