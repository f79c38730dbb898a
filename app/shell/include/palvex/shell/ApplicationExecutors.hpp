#pragma once

// The application's executor registry: every executor family of this build,
// each given what it needs of the application, and the runner of the user's
// script actions.

#include <filesystem>
#include <optional>
#include <string>

#include "palvex/pipeline/CompanionAppRegistry.hpp"
#include "palvex/pipeline/ExecutorHooks.hpp"
#include "palvex/pipeline/ExecutorRegistry.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

// Where a template file the application brings ("blank.docx") lies: in the
// "Templates" folder of the installed data (<prefix>/share/palvex beside the
// program's bin folder), else in the source tree's for a program run from its
// build folder. None for anything but a plain file name, or when no such file
// exists.
std::optional<FileURL> bundledTemplateFile(const std::string& name);

// The registry over every family: hidden files (with the record store in
// `container`), files, apps (over `companions`), transfer, and script actions
// (looked up through hooks.customAction). The hooks are called from request
// threads.
ExecutorRegistry applicationExecutors(const FileURL& container, const CompanionAppRegistry& companions,
                                      const ExecutorHooks& hooks);

}  // namespace palvex
