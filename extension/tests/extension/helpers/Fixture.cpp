/*
 * Gives the tests whole-file document writes, creating the config folder first with access for its
 * owner only, and folder listings as sorted sets of bare names.
 */
#include "helpers/Fixture.hpp"

#include "palvex/support/FileSystem.hpp"

namespace palvex::extension_testing {

void ExtensionTest::writeDocument(const std::string& name, const std::string& bytes) const {
  createDirectories(configFolder(), 0700);
  writeFileAtomically(configFolder() / name, bytes);
}

std::set<std::string> ExtensionTest::entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  // With the error code, a missing folder yields an empty range instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace palvex::extension_testing
