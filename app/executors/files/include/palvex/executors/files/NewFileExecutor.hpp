#pragma once

// A new file in the folder of a file-manager window or in a selected folder
// ("background.newFile"): from a name the user types (its extension picks
// the content of a matching template), from a template chosen in the
// picker ("fromTemplate"), or from a template named directly by the menu
// (its identifier as the option).
//
// The file is written under a hidden temporary name in the folder and then
// renamed to its final name in one step, so no half-written file ever bears
// that name; the rename never replaces anything unless the user (or the
// conflict policy) chose to replace. The final name always passes the file-
// name rules, so no template extension can place the file outside the folder.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/core/channel/NewFileTemplates.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class NewFileExecutor final : public ActionExecutor {
 public:
  // Every template of the template store, in stored order, enabled or not.
  // Called on the request's thread; may block while it asks the main thread.
  using TemplatesHook = std::function<std::vector<NewFileTemplate>()>;
  // The application's copy of a bundled template file ("blank.docx"), or none.
  using BundledTemplateHook = std::function<std::optional<FileURL>(const std::string& name)>;

  // What to create: the name before and after its last "." and the content.
  struct Plan {
    std::string baseName;
    std::string pathExtension;  // without ".", may be empty
    NewFileGenerator generator;
    bool operator==(const Plan&) const = default;
  };

  NewFileExecutor(ActionID actionID, TemplatesHook templates, BundledTemplateHook bundledTemplateURL)
      : actionID_(std::move(actionID)),
        templates_(std::move(templates)),
        bundledTemplateURL_(std::move(bundledTemplateURL)) {}

  ActionID actionID() const override { return actionID_; }
  AcceptedInputs acceptedInputs() const override { return AcceptedInputs::filesAndFolders; }

  // The folder is the first input: none throws ExecutionError::noInput(), one
  // that is missing or no folder notADirectory. The option picks the plan:
  // - none or "custom": the new-file name prompt, then customPlan();
  // - "fromTemplate": the template picker over every template (none throws
  //   unsupportedAction), then that template's plan;
  // - any other text: the template with that identifier (none:
  //   unsupportedAction); a location or application parameter:
  //   unsupportedAction.
  // A template's plan is "newFile.defaultName" with the template's extension
  // and content. A dismissed prompt, or a chosen template that has gone,
  // throws cancelled. The file is made by create() and revealed; the result
  // holds the folder as succeeded and the file as output, with the notice
  // "feedback.fileCreated".
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

  // The plan for a typed name: trimmed and checked by the file-name rules (a
  // problem throws ExecutionError::invalidName with its description); the
  // extension is the text after the last "." (".env" has none) and keeps
  // its case; the content is that of the first template whose extension
  // matches it in any letter case, else empty text.
  static Plan customPlan(const std::string& name, const std::vector<NewFileTemplate>& templates);

  // Creates the file of `plan` in `folder` and returns where it is. The name
  // must pass the file-name rules (else invalidName). A taken name asks the
  // context's conflict policy or prompt (nothing else to come): keep both
  // takes the first free "<base> 2.<ext>", "<base> 3.<ext>", ...; replace
  // puts the new file over the existing one (never over a folder); skip or
  // cancel throws cancelled. A name taken by someone else while the file is
  // written is decided the same way, so nothing is replaced unasked. A
  // bundled template the hook cannot find throws createFailed with "missing
  // template <name>"; other failures throw createFailed with the reason; the
  // temporary file is removed on every failure. A stop throws
  // CancellationError before anything is written.
  static FileURL create(const Plan& plan, const FileURL& folder, const ExecutionContext& context,
                        const BundledTemplateHook& bundledTemplateURL, std::stop_token stop = {});

 private:
  ActionID actionID_;
  TemplatesHook templates_;
  BundledTemplateHook bundledTemplateURL_;
};

}  // namespace palvex
