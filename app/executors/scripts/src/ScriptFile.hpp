#pragma once

// The file a script action runs from, in a scratch folder of its own.
//
// The folder is a ScratchFolder ("palvex-script-<UUID>" in the temporary
// folder: $TMPDIR when it is an absolute path, else /tmp), so it is private
// (mode 0700) from the start and swept at the next start when the program is
// killed; the script inside it is created exclusively (it cannot be a file or
// link someone else put there) with mode 0700. Both are removed when the
// object goes, whatever ended the run. Only for this family's runner.

#include <optional>
#include <string>
#include <string_view>

#include "palvex/support/FileURL.hpp"
#include "palvex/support/ScratchFolder.hpp"

namespace palvex::scripts {

class ScriptFile {
 public:
  // Name prefix of the scratch folder and of the script file in it.
  static constexpr std::string_view prefix = "palvex-script-";

  // Writes `text` to "<scratch folder>/palvex-script-<UUID>.sh". Throws
  // std::system_error with the errno value when the folder or the file
  // cannot be made or written; nothing is left behind then.
  explicit ScriptFile(std::string_view text);
  // Removes the script and its folder; errors are ignored.
  ~ScriptFile();
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  const FileURL& url() const { return file_; }

 private:
  void remove() noexcept;

  std::optional<ScratchFolder> folder_;
  FileURL file_;
};

}  // namespace palvex::scripts
