/*
 * Keeps one cached preview in step with its inputs. A setter that sees a real difference stores
 * it, recomputes and only then notifies, so the listener reads finished results. Recomputing takes
 * either the rules or the smart names and derives the missing marks, the count and the blocked
 * flag, on which permission to run then rests. Suggestions come from a detached thread that works
 * on copies and touches no member; what it reports is posted to the main thread and applied there
 * only if the model still exists.
 */
#include "palvex/windows/batchrename/BatchRenameModel.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <exception>
#include <thread>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/services/ai/SmartRenameError.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileSystem.hpp"

namespace palvex {

namespace {

bool existsOnDisk(const FileURL& url) { return pathExists(url.path()); }

// Seconds and nanoseconds are added before the cast, so the fraction survives as far as Date can
// hold it: 10 s and 500000000 ns make 10.5 s.
Date dateOf(const struct statx_timestamp& timestamp) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(timestamp.tv_sec) +
                                                         std::chrono::nanoseconds(timestamp.tv_nsec)));
}

RenameFileDates datesOnDisk(const FileURL& url) {
  struct statx info {};
  if (::statx(AT_FDCWD, url.path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_BTIME, &info) != 0) return {};
  RenameFileDates dates;
  // The returned mask tells which times the file system really supplied. One that is absent, often
  // the creation time, stays unset instead of becoming 1970.
  if (info.stx_mask & STATX_MTIME) dates.modified = dateOf(info.stx_mtime);
  if (info.stx_mask & STATX_BTIME) dates.created = dateOf(info.stx_btime);
  return dates;
}

}  // namespace

BatchRenameModel::BatchRenameModel(std::vector<FileURL> urls, RenameMode initialMode, Dependencies dependencies)
    : urls_(std::move(urls)),
      mode_(initialMode),
      dependencies_(std::move(dependencies)),
      self_(std::make_shared<BatchRenameModel*>(this)) {
  // The defaults must be in place before the loop reads the dates and recompute() asks about
  // existence.
  if (!dependencies_.exists) dependencies_.exists = existsOnDisk;
  if (!dependencies_.dates) dependencies_.dates = datesOnDisk;
  if (!dependencies_.now) dependencies_.now = [] { return std::chrono::system_clock::now(); };
  smartNames_.reserve(urls_.size());
  for (const FileURL& url : urls_) {
    // Smart mode starts from the current names, so it proposes no change until a name is suggested
    // or typed.
    smartNames_.push_back(url.lastPathComponent());
    attributes_.emplace(url, dependencies_.dates(url));
  }
  recompute();
}

// Does not wait for the worker. Once self_ is destroyed with the other members, answers still
// queued find nothing to lock.
BatchRenameModel::~BatchRenameModel() { suggestionStop_.request_stop(); }

void BatchRenameModel::setMode(RenameMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  recompute();
  changed();
}

void BatchRenameModel::setFields(const RenameFields& fields) {
  if (fields == fields_) return;
  fields_ = fields;
  recompute();
  changed();
}

void BatchRenameModel::setSmartName(const std::string& name, std::ptrdiff_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= smartNames_.size()) return;
  if (smartNames_[index] == name) return;
  smartNames_[index] = name;
  recompute();
  changed();
}

std::int64_t BatchRenameModel::sequenceStart(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 1;
  for (char c : digits) {
    if (c < '0' || c > '9') return 1;
  }
  // Parsed with its sign, so that the most negative number fits.
  const std::string signedText = (negative ? "-" : "") + std::string(digits);
  // from_chars accepts a minus but no plus, which is why only the minus was put back. A number out
  // of range, such as 9223372036854775808, reports an error and gives 1.
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  if (error != std::errc() || end != signedText.data() + signedText.size()) return 1;
  return value;
}

RenameRuleList BatchRenameModel::rules() const {
  switch (mode_) {
    case RenameMode::replace:
      return {std::make_shared<ReplaceRule>(fields_.find, fields_.replacement, true)};
    case RenameMode::prefix:
      return {std::make_shared<PrefixRule>(fields_.prefix)};
    case RenameMode::suffix:
      return {std::make_shared<SuffixRule>(fields_.suffix)};
    case RenameMode::sequence:
      return {std::make_shared<SequenceRule>(fields_.sequenceBase, sequenceStart(fields_.sequenceStart), 2)};
    // The clock is read each time the rules are built, so the date can move on with a later edit.
    case RenameMode::date:
      return {std::make_shared<DateRule>(fields_.dateFormat, DatePosition::prefix, DateSource::today, "_",
                                         dependencies_.now())};
    case RenameMode::regex:
      return {std::make_shared<RegexRule>(fields_.pattern, fields_.regexTemplate)};
    case RenameMode::smart:
      return {};
  }
  return {};
}

bool BatchRenameModel::regexIsInvalid() const {
  return mode_ == RenameMode::regex && !fields_.pattern.empty() && !RegexRule(fields_.pattern, "").isValid();
}

void BatchRenameModel::recompute() {
  preview_ = mode_ == RenameMode::smart
                 ? RenamePreviewEngine::validate(urls_, smartNames_, dependencies_.exists)
                 : RenamePreviewEngine::preview(urls_, rules(), attributes_, dependencies_.exists);
  missing_.assign(urls_.size(), false);
  changedCount_ = 0;
  blocked_ = preview_.blockingProblems() > 0;
  for (std::size_t index = 0; index < preview_.items.size() && index < urls_.size(); ++index) {
    const RenamePreviewItem& item = preview_.items[index];
    missing_[index] = !dependencies_.exists(item.source);
    // Unchanged items and items with a problem are not counted; a missing source among them is
    // marked but does not block here. If one of three files to be renamed is gone, the count is 2
    // and the batch is blocked.
    if (!item.isChanged() || item.problem) continue;
    // A file that is gone cannot be renamed; the batch would fail on it.
    if (missing_[index]) {
      blocked_ = true;
    } else {
      ++changedCount_;
    }
  }
}

// In smart mode, names typed by hand are not enough: the last request must have ended in success.
bool BatchRenameModel::canExecute() const {
  return changedCount_ >= 1 && !blocked_ && !regexIsInvalid() &&
         (mode_ != RenameMode::smart || smartState_.kind == SmartState::Kind::done);
}

// Does not check canExecute(), so the caller has to ask that first.
RenameTransaction BatchRenameModel::transaction() const { return RenameTransaction(preview_); }

void BatchRenameModel::refresh() {
  recompute();
  changed();
}

void BatchRenameModel::changed() {
  if (onChange_) onChange_();
}

void BatchRenameModel::fail(std::string message, bool needsSettings) {
  smartState_ = SmartState{SmartState::Kind::failed, std::move(message)};
  failureNeedsSettings_ = needsSettings;
  changed();
}

void BatchRenameModel::generateSuggestions() {
  if (!dependencies_.suggest || !dependencies_.postToMain) {
    fail(L10n::string("rename.smart.unavailable"), true);
    return;
  }
  failureNeedsSettings_ = false;
  smartState_ = SmartState{SmartState::Kind::extracting, {}};
  changed();

  // A weak pointer, because a shared one held by the worker would keep the stored address alive
  // after the model itself had gone.
  const std::weak_ptr<BatchRenameModel*> self = self_;
  const auto post = dependencies_.postToMain;
  // Detached: the service may take long, and the main thread never waits
  // for it. What it posts finds the model through `self`, or not at all.
  std::thread([self, post, suggest = dependencies_.suggest, urls = urls_, requirement = fields_.smartRequirement,
               stop = suggestionStop_.get_token()] {
    // The lock is taken inside the posted work, on the main thread. The model is destroyed on that
    // thread too, so it cannot vanish between the lock and the call.
    const auto deliver = [self, post](std::function<void(BatchRenameModel&)> work) {
      post([self, work = std::move(work)] {
        if (const auto model = self.lock()) work(**model);
      });
    };
    deliver([](BatchRenameModel& model) {
      model.smartState_ = SmartState{SmartState::Kind::generating, {}};
      model.changed();
    });
    try {
      std::vector<std::string> names = suggest(urls, requirement, stop);
      // Thrown inside the try block, so a wrong count is reported through the same handler as a
      // service error.
      if (names.size() != urls.size()) throw SmartRenameError::countMismatch();
      deliver([names = std::move(names)](BatchRenameModel& model) { model.applySuggestions(names); });
    } catch (const SmartRenameError& error) {
      const bool settings = error.errorCase() == SmartRenameError::Case::notConfigured ||
                            error.errorCase() == SmartRenameError::Case::unauthorized ||
                            error.errorCase() == SmartRenameError::Case::invalidKey;
      // The text is copied because the exception is gone by the time the main thread reads it.
      deliver([message = std::string(error.what()), settings](BatchRenameModel& model) {
        model.fail(message, settings);
      });
    } catch (const CancellationError&) {
      // The model has gone; nobody waits for the names.
    } catch (const std::exception& error) {
      deliver([message = std::string(error.what())](BatchRenameModel& model) { model.fail(message, false); });
    } catch (...) {
      deliver([](BatchRenameModel& model) {
        model.fail(L10n::format("rename.smart.error.failed %@", std::string()), false);
      });
    }
  }).detach();
}

void BatchRenameModel::applySuggestions(const std::vector<std::string>& names) {
  for (std::size_t index = 0; index < urls_.size() && index < names.size(); ++index) {
    // Suggestions arrive without an extension and get the original one back: "sea" for a.JPG
    // becomes "sea.JPG", while "sky" for b stays "sky". The names are stored even if the mode has
    // changed meanwhile; the preview then still follows the current mode.
    const std::string extension = urls_[index].pathExtension();
    smartNames_[index] = extension.empty() ? names[index] : names[index] + "." + extension;
  }
  smartState_ = SmartState{SmartState::Kind::done, {}};
  recompute();
  changed();
}

}  // namespace palvex
