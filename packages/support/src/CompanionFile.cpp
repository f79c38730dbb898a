/*
 * Finds a file that belongs to the running program: first beside the executable, then in the build
 * tree, else at the installed path, which is returned without asking `serves`.
 */
#include "palvex/support/CompanionFile.hpp"

#include <algorithm>
#include <system_error>

namespace palvex {

namespace fs = std::filesystem;

fs::path companionFile(const fs::path& besideProgram, const fs::path& buildPath, const fs::path& installPath,
                       bool (*serves)(const fs::path&)) {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return installPath;
  const fs::path beside = (program.parent_path() / besideProgram).lexically_normal();
  if (serves(beside)) return beside;
#ifdef PALVEX_BUILD_TREE
  const fs::path tree = fs::weakly_canonical(PALVEX_BUILD_TREE, error);
  // Compared by whole path components, so a program in /src/build-old is not taken for one in
  // /src/build.
  const bool inTree = !error && tree.has_relative_path() &&
                      std::mismatch(tree.begin(), tree.end(), program.begin(), program.end()).first == tree.end();
  if (inTree && !buildPath.empty() && serves(buildPath)) return buildPath;
#else
  (void)buildPath;
#endif
  return installPath;
}

}  // namespace palvex
