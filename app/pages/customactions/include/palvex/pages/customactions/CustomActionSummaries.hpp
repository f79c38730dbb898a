#pragma once

// The one-line descriptions the custom actions page and the editor sheet show:
// of an action (under its name), of a file-type scope, and of one declared
// parameter. Texts come from the text table; names, labels and extensions
// from the user are used as they stand. Pure functions; any thread.

#include <array>
#include <string>
#include <vector>

#include "palvex/core/catalogue/CustomAction.hpp"
#include "palvex/core/catalogue/CustomActionParameters.hpp"
#include "palvex/core/catalogue/FileKind.hpp"

namespace palvex::CustomActionSummaries {

// The kinds a scope can be limited to, in the order they are offered.
inline constexpr std::array<FileKind, 7> scopeKinds{FileKind::image,      FileKind::video,   FileKind::audio,
                                                    FileKind::pdf,        FileKind::archive, FileKind::developer,
                                                    FileKind::application};

// "A", "A and B", "A, B, and C"; "" for none.
std::string englishList(const std::vector<std::string>& items);

// "customActions.fileTypes.all" for all files; otherwise the names of the
// offered kinds it holds (in offered order), then its extensions sorted, each
// after a ".", as an English list. Kinds that are not offered add nothing.
std::string scope(const FileTypeScope& scope);

// Target, file types (not for folder actions, and only when limited), several
// items and per item, output, notification: joined with " · ".
std::string action(const CustomAction& action);

// The kind (options joined with " / ", a range "1 – 10", or the kind's text),
// then " · " and the default when there is one to show.
std::string parameter(const CustomActionParameter& parameter);

}  // namespace palvex::CustomActionSummaries
