#include "palvex/services/tools/ToolReceipt.hpp"

namespace palvex {

namespace {

// One path component that stays where it is put: no separator, not "." or "..".
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<ToolReceipt> ToolReceipt::decode(std::string_view text) {
  try {
    const Json json = parseJson(text);
    if (!json.is_object()) return std::nullopt;
    const auto text = [&](const char* key) -> std::optional<std::string> {
      auto it = json.find(key);
      if (it == json.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    auto version = text("version");
    auto sha256 = text("sha256");
    auto executable = text("executable");
    auto installedAt = json.find("installedAt");
    if (!version || !sha256 || !executable || installedAt == json.end() || !installedAt->is_number())
      return std::nullopt;
    // The installer writes "<version>/<name>". Anything else could lead out of
    // the tool folder (an absolute path, ".."), so it is not ours to run.
    const std::string prefix = *version + "/";
    if (!isPlainName(*version) || !executable->starts_with(prefix) ||
        !isPlainName(std::string_view(*executable).substr(prefix.size())))
      return std::nullopt;
    return ToolReceipt{*version, *sha256, *executable, installedAt->get<double>()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string ToolReceipt::encode() const {
  Json json = {{"version", version}, {"sha256", sha256}, {"executable", executable}, {"installedAt", installedAt}};
  return dumpCompact(json);
}

}  // namespace palvex
