// File locations from outside: URLs in request files and documents, the
// file manager's item URIs and the mounted volumes GIO lists.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.hpp"
#include "palvex/core/catalogue/FileKind.hpp"
#include "palvex/core/catalogue/FinderScope.hpp"
#include "palvex/support/FileURL.hpp"

using namespace palvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::text(data, size);
  (void)FinderScope::directories({std::string(input)}, true);
  (void)FileDescriptor::fromFileManager(input, false);
  (void)FileDescriptor::fromFileManager(input, true, "text/plain");

  const auto url = FileURL::parse(input);
  if (!url) return 0;
  fuzz::check(FileURL::parse(url->string()) == url, "a URL's text reads back");
  fuzz::check(FileURL::fromPath(url->path(), url->isDirectory()) == url, "a URL's path gives the URL");
  (void)url->lastPathComponent();
  (void)url->pathExtension();
  (void)url->deletingPathExtensionName();
  (void)url->deletingLastPathComponent();
  return 0;
}
