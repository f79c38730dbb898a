/*
 * Gives the picture-action tests their tool records, shell scripts that pose as tools, requests,
 * file access by bytes and a Trash made of a plain folder. A script from writeFakeTool and
 * recordedArguments meet in a file named after the script with ".args" added. Each run of the
 * script writes that file anew, so the arguments of one run have to be read before the next.
 */
#include "PictureToolFakes.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "palvex/support/UUID.hpp"

namespace palvex::testing {

namespace fs = std::filesystem;

InstalledTool toolAt(const fs::path& path) {
  InstalledTool tool;
  tool.path = path.string();
  tool.source = ExternalToolSource::homebrew;
  return tool;
}

// Identifiers outside the four cases are passed over without an error, and no path is checked for
// existence. A missing program therefore shows only when something tries to run it.
InstalledTools realTools(const std::vector<ExternalToolID>& tools) {
  InstalledTools installed;
  for (ExternalToolID id : tools) {
    switch (id) {
      case ExternalToolID::pngquant:
        installed.tools[id] = toolAt("/usr/bin/pngquant");
        break;
      case ExternalToolID::jpegoptim:
        installed.tools[id] = toolAt("/usr/bin/jpegoptim");
        break;
      case ExternalToolID::mozjpeg:
        installed.tools[id] = toolAt("/usr/bin/cjpeg");
        break;
      case ExternalToolID::webp:
        installed.tools[id] = toolAt("/usr/bin/cwebp");
        break;
      default:
        break;
    }
  }
  return installed;
}

namespace {

// Nothing can be escaped inside single quotes in a shell, so an apostrophe closes the quotes, adds
// an escaped one and opens them again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) {
    if (c == '\'') {
      result += "'\\''";
    } else {
      result += c;
    }
  }
  return result + "'";
}

}  // namespace

fs::path writeFakeTool(const fs::path& folder, const std::string& name, const std::optional<fs::path>& output,
                       int exitCode) {
  const fs::path script = folder / name;
  std::ofstream file(script, std::ios::binary | std::ios::trunc);
  // The loop in the script remembers the previous argument, so a path is found only when its flag
  // is a separate word before it; "--out=x" would not be seen.
  file << "#!/bin/sh\n"
       << "printf '%s\\n' \"$@\" > " << quoted(script.string() + ".args") << "\n"
       << "out=''\nprev=''\n"
       << "for a in \"$@\"; do\n"
       << "  case \"$prev\" in --output|--out|-outfile|-o) out=\"$a\";; esac\n"
       << "  prev=\"$a\"\n"
       << "done\n";
  // A failed copy ends the script with 3 whatever exitCode says. That also happens when no output
  // flag was passed, because the target is then empty.
  if (output) file << "cp " << quoted(output->string()) << " \"$out\" || exit 3\n";
  file << "exit " << exitCode << "\n";
  file.close();
  ::chmod(script.c_str(), 0755);
  return script;
}

std::vector<std::string> recordedArguments(const fs::path& tool) {
  // A missing file leaves the stream failed and the list empty. A run without arguments still
  // records one empty line, and an argument with a newline in it reads back as two.
  std::ifstream file(tool.string() + ".args");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::string readBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

ActionRequest pictureRequest(const std::string& actionID, const std::vector<fs::path>& files,
                             std::optional<std::string> word) {
  std::vector<FileURL> urls;
  for (const auto& file : files) urls.push_back(FileURL::path(file.string()));
  ActionRequest request;
  // A fresh identifier for each call keeps two requests for the same files apart.
  request.id = UUID::random();
  request.actionID = ActionID(actionID);
  request.context = PalvexContext::files(std::move(urls), FileKind::image, SelectionMode::multiple);
  if (word) request.parameter = InvocationParameter::option(*word);
  return request;
}

std::function<std::optional<FileURL>(const FileURL&, const FileURL&)> trashInto(const fs::path& folder) {
  return [folder](const FileURL& url, const FileURL& recordedAs) -> std::optional<FileURL> {
    fs::create_directories(folder);
    // The name comes from recordedAs and not from the item's present path, since the item may have
    // been set aside under another name. The random prefix lets items of the same name lie side by
    // side.
    const fs::path target = folder / (UUID::random().string() + "-" + recordedAs.lastPathComponent());
    fs::rename(url.path(), target);
    return FileURL::path(target.string());
  };
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code passed in, a folder that does not exist gives an empty list instead of an
  // exception. Tests rely on this for a Trash that was never used.
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace palvex::testing
