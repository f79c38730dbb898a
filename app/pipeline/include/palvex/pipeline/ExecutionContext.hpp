#pragma once

// The one value through which an executor reaches everything outside itself:
// the settings that apply to its request, the clipboard, the desktop, the
// prompts, notifications, favourite locations, progress reporting, installed
// tools, remembered parameters and the Trash. Executors never reach the stores
// or a window directly.
//
// The application builds a fresh context for every request on the main thread
// from the current settings and services, so settings changed while a request
// runs do not affect it; the coordinator then wraps the progress operations
// and the prompts so that they also drive the progress panel. A context is a
// value: copies share the same services.
//
// Every member may be called from the request's thread. The prompts, the
// conflict prompt, resolveLocation and rememberOutputMode move to the main
// thread themselves and block the caller until they are done;
// reportProgress and reportItemProgress only schedule an update and return at
// once, so they never block the executor.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/pipeline/ConflictPrompting.hpp"
#include "palvex/pipeline/HostPanels.hpp"
#include "palvex/pipeline/NotificationPosting.hpp"
#include "palvex/pipeline/OutputMode.hpp"
#include "palvex/pipeline/PasteboardWriting.hpp"
#include "palvex/pipeline/SystemWorkspace.hpp"
#include "palvex/pipeline/WorkspaceOpening.hpp"
#include "palvex/stores/AppSettings.hpp"
#include "palvex/stores/ParameterMemory.hpp"
#include "palvex/support/FileURL.hpp"
#include "palvex/support/UUID.hpp"

namespace palvex {

struct ExecutionContext {
  // The settings' conflict policy when the request started.
  ConflictPolicy conflictPolicy = ConflictPolicy::ask;
  std::shared_ptr<PasteboardWriting> pasteboard;
  std::shared_ptr<WorkspaceOpening> workspace;
  std::shared_ptr<HostPanels> panels;
  // Asked when an output's name is taken.
  std::shared_ptr<ConflictPrompting> conflicts;
  std::shared_ptr<NotificationPosting> notifications;
  // The folder of a favourite location; none when no location has that id.
  std::function<std::optional<FileURL>(const UUID&)> resolveLocation;
  // Inputs finished so far and their total. Does nothing unless the
  // coordinator wrapped it.
  std::function<void(std::int64_t completed, std::int64_t total)> reportProgress = [](std::int64_t, std::int64_t) {};
  // The fraction (0 to 1) done of the current input. Does nothing unless the
  // coordinator wrapped it.
  std::function<void(double fraction)> reportItemProgress = [](double) {};
  // The installed command-line tools as recorded when the request started.
  InstalledTools tools;
  // The settings' output policy when the request started.
  OutputPolicy outputPolicy = OutputPolicy::ask;
  // Stores the mode as the new output policy; reports no failure.
  std::function<void(OutputMode)> rememberOutputMode;
  std::shared_ptr<ParameterRemembering> memory;
  // The settings' transcription model name.
  std::string transcriptionModel;
  // Moves one item to the Trash as the item that lay at the second path
  // (named and recorded as coming from there; the item's own path for an
  // item trashed where it lies) and returns where it landed (none when the
  // system does not say); throws the platform's error, and then nothing moved.
  // By default the Trash of the item's drive (trashItem, SystemWorkspace.hpp).
  std::function<std::optional<FileURL>(const FileURL& item, const FileURL& recordedAs)> trash = trashItem;
};

}  // namespace palvex
