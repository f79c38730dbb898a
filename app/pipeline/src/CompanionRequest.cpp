/*
 * Maps each kind of request to the companion that serves it, the lowest version that understands
 * it, and the link that carries it. All three are chosen by visiting the request's variant. The
 * link is built in two passes: the visit collects plain name and value pairs and yields the host,
 * then a loop encodes and joins them.
 */
#include "palvex/pipeline/CompanionRequest.hpp"

#include "palvex/support/Overloaded.hpp"

namespace palvex {

namespace {

// Bytes that may stand unencoded in a name or value. '&', '=', '+', '#', '%' and the space are
// left out because they would split or change the query; bytes above 127 are left out too, so
// UTF-8 text is encoded byte by byte.
bool keptInQueryValue(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '/': case ':': case '@': case '!': case '$': case '\'':
    case '(': case ')': case '*': case ',': case ';': case '?':
      return true;
    default:
      return false;
  }
}

std::string queryEncoded(std::string_view text) { return percentEncoded(text, keptInQueryValue); }

}  // namespace

CompanionApp CompanionRequest::companion() const {
  // The generic last case takes the three archive requests, and would also take any alternative
  // added to the variant without a case of its own.
  return std::visit(Overloaded{
                        [](const Capture&) { return CompanionApp::glimlet; },
                        [](const EditImage&) { return CompanionApp::glimlet; },
                        [](const Protect&) { return CompanionApp::lockwell; },
                        [](const auto&) { return CompanionApp::bundlet; },
                    },
                    value);
}

// No value means that any version will do: CompanionAppRegistry::supports() then skips the version
// check.
std::optional<std::string_view> CompanionRequest::minimumCompanionVersion() const {
  return std::visit(Overloaded{
                        [](const Capture&) -> std::optional<std::string_view> { return "1.2.5"; },
                        [](const EditImage&) -> std::optional<std::string_view> { return "1.4.0"; },
                        [](const Protect&) -> std::optional<std::string_view> { return std::nullopt; },
                        [](const auto&) -> std::optional<std::string_view> { return "1.0.0"; },
                    },
                    value);
}

std::string CompanionRequest::deepLink() const {
  std::vector<std::pair<std::string, std::string>> items;
  const std::string host = std::visit(
      Overloaded{
          [&](const Capture& request) {
            items.emplace_back("mode", request.mode);
            return "capture";
          },
          [&](const EditImage& request) {
            items.emplace_back("path", request.image.path());
            return "edit";
          },
          [&](const Protect& request) {
            items.emplace_back("action", request.action);
            items.emplace_back("bundle", request.bundleID);
            return "protect";
          },
          [&](const OpenArchive& request) {
            items.emplace_back("path", request.archive.path());
            return "open";
          },
          [&](const ExtractArchives& request) {
            // One "path" item per archive, in the given order, so the name repeats: two archives
            // give path=…&path=…&mode=folder.
            for (const auto& archive : request.archives) items.emplace_back("path", archive.path());
            items.emplace_back("mode", "folder");
            return "extract";
          },
          [&](const JoinVolumes& request) {
            items.emplace_back("path", request.firstVolume.path());
            return "join";
          },
      },
      value);
  // The source items follow the request's own, whatever its kind.
  items.insert(items.end(), LatticeDeepLink::sourceItems.begin(), LatticeDeepLink::sourceItems.end());
  std::string link = std::string(Companion::urlScheme(companion())) + "://" + host;
  // The first item is led by '?', the later ones by '&'. A Protect request with action "lock" and
  // bundle "a.b" begins its query with ?action=lock&bundle=a.b.
  char separator = '?';
  for (const auto& [name, itemValue] : items) {
    link += separator;
    link += queryEncoded(name);
    link += '=';
    link += queryEncoded(itemValue);
    separator = '&';
  }
  return link;
}

}  // namespace palvex
