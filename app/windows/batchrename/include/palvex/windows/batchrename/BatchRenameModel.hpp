#pragma once

// The state behind the batch-rename window: the files, the chosen mode and
// the texts typed for every mode, the rules they make, the preview of every
// new name with its problem, and the AI suggestions of smart mode.
//
// The preview is computed once per edit (a mode, a field or a suggested
// name that changes, or refresh()) and kept; reading it costs nothing, so a
// view may read it on every paint. Computing it asks `exists` about every
// source and every proposed destination, so a file deleted or a name taken
// since the last edit shows at the next one. A source that is gone is marked
// missing and blocks the rename when the rename would move it.
//
// The model changes nothing on disk: the caller carries out the transaction.
// Main thread only, except the suggestion function, which runs on a worker
// thread of its own; its answer is posted back and dropped when the model is
// gone by then (the worker is asked to stop when the model goes).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/core/rename/RenamePreview.hpp"
#include "palvex/core/rename/RenameRules.hpp"
#include "palvex/core/rename/RenameTransaction.hpp"
#include "palvex/pipeline/RenameMode.hpp"
#include "palvex/services/ai/SmartRenameHook.hpp"
#include "palvex/support/Date.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex {

// The texts typed in the window, one per field of every mode.
struct RenameFields {
  std::string find;              // replace
  std::string replacement;       // replace
  std::string prefix;            // prefix
  std::string suffix;            // suffix
  std::string sequenceBase;      // sequence; empty keeps each file's own base name
  std::string sequenceStart = "1";
  std::string dateFormat = "yyyy-MM-dd";
  std::string pattern;           // regex
  std::string regexTemplate;     // regex
  std::string smartRequirement;  // smart: the user's wish, passed on as typed

  bool operator==(const RenameFields&) const = default;
};

class BatchRenameModel {
 public:
  struct SmartState {
    enum class Kind { idle, extracting, generating, done, failed };
    Kind kind = Kind::idle;
    std::string message;  // failed: the text shown to the user

    bool busy() const { return kind == Kind::extracting || kind == Kind::generating; }
    bool operator==(const SmartState&) const = default;
  };

  struct Dependencies {
    // Whether anything is at a location. Default: the disk, without
    // following a final symbolic link.
    RenameExistsCheck exists;
    // The dates of one file, read once per file when the model is made.
    // Default: the disk (none where it cannot be read).
    std::function<RenameFileDates(const FileURL&)> dates;
    // The smart-rename function; empty when none is installed.
    SmartRenameFunction suggest;
    // Queues work on the main thread; required when `suggest` is set.
    std::function<void(std::function<void()>)> postToMain;
    // Now, for the date rule. Default: the system clock.
    std::function<Date()> now;
  };

  BatchRenameModel(std::vector<FileURL> urls, RenameMode initialMode, Dependencies dependencies);
  ~BatchRenameModel();
  BatchRenameModel(const BatchRenameModel&) = delete;
  BatchRenameModel& operator=(const BatchRenameModel&) = delete;

  // Called after anything observable changed (mode, fields, names, state,
  // preview). Main thread.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  const std::vector<FileURL>& urls() const { return urls_; }
  RenameMode mode() const { return mode_; }
  void setMode(RenameMode mode);
  const RenameFields& fields() const { return fields_; }
  void setFields(const RenameFields& fields);
  // The full names (extension included) proposed in smart mode; one per URL.
  const std::vector<std::string>& smartNames() const { return smartNames_; }
  // An index outside the list changes nothing.
  void setSmartName(const std::string& name, std::ptrdiff_t index);
  const SmartState& smartState() const { return smartState_; }
  // The last failure can be mended in the AI settings.
  bool failureNeedsSettings() const { return failureNeedsSettings_; }

  // The rules of the current mode and fields (none in smart mode).
  RenameRuleList rules() const;
  // Regex mode with a pattern that does not compile.
  bool regexIsInvalid() const;
  // The sequence's first number: the start text as a base-10 integer with
  // an optional sign, nothing else; 1 otherwise.
  static std::int64_t sequenceStart(std::string_view text);

  // As of the last edit.
  const RenamePreview& preview() const { return preview_; }
  bool isSourceMissing(std::size_t index) const { return index < missing_.size() && missing_[index]; }
  // Items that would be renamed: changed, without problem, source present.
  std::size_t changedCount() const { return changedCount_; }
  bool canExecute() const;
  // One step per item that would be renamed, in file order.
  RenameTransaction transaction() const;
  // Computes the preview again (the disk may have changed).
  void refresh();

  // Asks the smart-rename function for names, on a worker; the state moves
  // through extracting and generating to done or failed. Without a function
  // the state fails at once with the unavailable text.
  void generateSuggestions();

 private:
  void recompute();
  void changed();
  void applySuggestions(const std::vector<std::string>& names);
  void fail(std::string message, bool needsSettings);

  std::vector<FileURL> urls_;
  RenameMode mode_;
  RenameFields fields_;
  std::vector<std::string> smartNames_;
  SmartState smartState_;
  bool failureNeedsSettings_ = false;
  Dependencies dependencies_;
  RenameDateTable attributes_;
  RenamePreview preview_;
  std::vector<bool> missing_;
  std::size_t changedCount_ = 0;
  bool blocked_ = false;
  std::function<void()> onChange_;
  std::stop_source suggestionStop_;
  // Posted answers reach the model only while this lives.
  std::shared_ptr<BatchRenameModel*> self_;
};

}  // namespace palvex
