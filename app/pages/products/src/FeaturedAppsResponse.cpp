/*
 * Turns a reply body into entries: the body is parsed, its shape settled, and each array element
 * decoded by itself. Field helpers throw DecodingError on a wrong type; the array loop catches it,
 * so it costs one entry, while the same error raised for the body reaches the caller. A declined
 * list is a different error type and is not swallowed.
 */
#include "palvex/pages/products/FeaturedAppsResponse.hpp"

#include <algorithm>
#include <limits>

namespace palvex {

namespace {

// The value of an optional key: none when absent or null.
const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::optional<std::string> optionalString(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw DecodingError(std::string("\"") + key + "\" is not a string");
  return value->get<std::string>();
}

std::optional<std::string> optionalWebURL(const Json& object, const char* key) {
  const auto text = optionalString(object, key);
  // Text that is no web URL only empties the field; a value that is not a string has already
  // thrown and costs the entry.
  return text ? safeWebURL(*text) : std::nullopt;
}

std::int64_t stars(const Json& object) {
  const Json* value = member(object, "stars");
  if (!value) return 5;
  std::int64_t count = 0;
  if (value->is_number_unsigned()) {
    // Capped before the cast: 18446744073709551615 would turn into -1 as a signed value and end up
    // as 1 star instead of 5.
    count = static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), 5));
  } else if (value->is_number_integer()) {
    count = value->get<std::int64_t>();
  } else {
    throw DecodingError("\"stars\" is not an integer");
  }
  return std::clamp<std::int64_t>(count, 1, 5);
}

// The entries of an array that can be read, in order.
std::vector<FeaturedApp> readableEntries(const Json& array) {
  std::vector<FeaturedApp> apps;
  for (const Json& element : array) {
    try {
      apps.push_back(FeaturedAppsResponse::decodeEntry(element));
    } catch (const DecodingError&) {
      // One bad entry fails alone.
    }
  }
  return apps;
}

}  // namespace

FeaturedAppsError::FeaturedAppsError(Kind kind)
    : std::runtime_error(kind == Kind::serverDeclined ? "The server declined the featured-apps request"
                                                      : "No featured-apps server is configured"),
      kind_(kind) {}

FeaturedApp FeaturedAppsResponse::decodeEntry(const Json& entry) {
  if (!entry.is_object()) throw DecodingError("An entry is not an object");
  FeaturedApp app;
  // Checked by hand rather than with optionalString, so that a missing, mistyped or empty slug
  // gives one and the same error.
  const Json* slug = member(entry, "slug");
  // The slug names the entry: an empty one names nothing.
  if (!slug || !slug->is_string() || slug->get_ref<const std::string&>().empty()) {
    throw DecodingError("An entry has no slug");
  }
  app.slug = slug->get<std::string>();
  app.nameZh = optionalString(entry, "name_zh").value_or("");
  // The Chinese text must be read first, as it is the fallback. An English value that is present
  // but empty stays empty.
  app.nameEn = optionalString(entry, "name_en").value_or(app.nameZh);
  app.introZh = optionalString(entry, "intro_zh").value_or("");
  app.introEn = optionalString(entry, "intro_en").value_or(app.introZh);
  app.icon = optionalWebURL(entry, "icon");
  app.homepageZh = optionalWebURL(entry, "homepage_zh");
  app.homepageEn = optionalWebURL(entry, "homepage_en");
  app.stars = stars(entry);
  return app;
}

std::vector<FeaturedApp> FeaturedAppsResponse::decode(std::string_view body) {
  const Json document = parseJson(body);
  if (document.is_object()) {
    const Json* ok = member(document, "ok");
    const Json* apps = member(document, "apps");
    // An object with a mistyped key, such as {"ok":"yes"}, is not the wrapped form and falls
    // through to the DecodingError below.
    const bool wrapped = (!ok || ok->is_boolean()) && (!apps || apps->is_array());
    if (wrapped) {
      // Tested before the entries, so "ok" false wins even when "apps" holds readable ones.
      if (ok && !ok->get<bool>()) throw FeaturedAppsError(FeaturedAppsError::Kind::serverDeclined);
      return apps ? readableEntries(*apps) : std::vector<FeaturedApp>{};
    }
  }
  if (!document.is_array()) throw DecodingError("The featured-apps list is neither an object nor an array");
  return readableEntries(document);
}

}  // namespace palvex
