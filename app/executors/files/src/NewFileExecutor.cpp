/*
 * Settles a name and its content, then writes the file in two stages. execute() checks the folder
 * and turns the request's option into a Plan, through customPlan() for a typed name or a template
 * lookup otherwise; create() does the rest. There a conflict is settled before writing, the
 * content goes to a temporary sibling, and that file is moved to the target. The conflict lambda
 * and the move loop share the target and the replacing flag, so a name taken during the write is
 * decided again. Failures while writing or moving pass through one handler that cleans up and
 * words the error.
 */
#include "palvex/executors/files/NewFileExecutor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "palvex/core/l10n/FileNameProblemText.hpp"
#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pipeline/ConflictResolver.hpp"
#include "palvex/pipeline/ExecutionError.hpp"
#include "palvex/pipeline/OutputPlacement.hpp"
#include "palvex/pipeline/UniqueName.hpp"
#include "palvex/support/Cancellation.hpp"
#include "palvex/support/FileNameValidator.hpp"
#include "palvex/support/FileSystem.hpp"
#include "palvex/support/Text.hpp"

namespace palvex {

namespace {

// How often a name that keeps being taken by someone else is decided again
// before the creation gives up.
constexpr int kPlacementAttempts = 100;

// Inverse of the split in customPlan(): "notes" and "md" give "notes.md", while an empty extension
// adds no dot, so ".env" stays ".env".
std::string fileName(std::string_view baseName, std::string_view pathExtension) {
  std::string name(baseName);
  if (!pathExtension.empty()) {
    name += '.';
    name += pathExtension;
  }
  return name;
}

// Owns the descriptor of a file being written. The destructor closes it silently on a failure
// path; on success finish() must be called, since only it reports errors from fsync and close.
class OutputFile {
 public:
  // Creates the file; never opens anything that already exists.
  explicit OutputFile(const FileURL& url)
      : fd_(::open(url.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "create");
  }
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const char* bytes, std::size_t count) {
    // write may take only part of the data: if 40000 of 65536 bytes go out, the next round offers
    // the other 25536.
    while (count > 0) {
      const ssize_t written = ::write(fd_, bytes, count);
      if (written < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "write");
      }
      bytes += written;
      count -= static_cast<std::size_t>(written);
    }
  }

  // Flushes the content to disk before the file takes its final name, so a
  // crash cannot leave an empty file under that name.
  void finish() {
    if (::fsync(fd_) != 0) throw std::system_error(errno, std::generic_category(), "fsync");
    // fd_ is cleared before close, so the destructor does not close the same number again when
    // close reports an error.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "close");
  }

 private:
  int fd_;
};

// Copies the bytes of the template file at `source` into `output`. Only the
// content is taken: the new file gets a new file's permissions, not those of
// an installed (often read-only) resource.
void copyContent(const FileURL& source, OutputFile& output) {
  const int fd = ::open(source.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0) throw std::system_error(errno, std::generic_category(), "stat");
  // Checked on the open descriptor, so the file tested is the file read; a folder can be opened
  // read-only and is turned away here.
  if (!S_ISREG(info.st_mode)) throw std::system_error(EINVAL, std::generic_category(), "template");
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read");
    }
    if (count == 0) break;
    output.write(buffer, static_cast<std::size_t>(count));
  }
}

std::string reason(const std::exception& error) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
  return error.what();
}

}  // namespace

NewFileExecutor::Plan NewFileExecutor::customPlan(const std::string& name,
                                                  const std::vector<NewFileTemplate>& templates) {
  const std::string trimmedName = trimmed(name);
  if (const auto problem = FileNameValidator::validate(trimmedName)) {
    throw ExecutionError::invalidName(fileNameProblemText(*problem));
  }
  const FileURL named = FileURL().appending(trimmedName);
  Plan plan;
  plan.pathExtension = named.pathExtension();
  plan.baseName = plan.pathExtension.empty() ? trimmedName : named.deletingPathExtensionName();
  if (!plan.pathExtension.empty()) {
    const std::string wanted = lowercased(plan.pathExtension);
    for (const NewFileTemplate& candidate : templates) {
      // The first match wins, so with two templates for one extension the stored order decides.
      // "MD" finds a template for "md", yet the plan keeps "MD".
      if (lowercased(candidate.fileExtension) == wanted) {
        plan.generator = candidate.generator;
        break;
      }
    }
  }
  return plan;
}

FileURL NewFileExecutor::create(const Plan& plan, const FileURL& folder, const ExecutionContext& context,
                                const BundledTemplateHook& bundledTemplateURL, std::stop_token stop) {
  // A template's extension comes from a document the user can edit: the name
  // it makes passes the same rules as a typed one, so it always names one
  // item directly inside the folder.
  const std::string name = fileName(plan.baseName, plan.pathExtension);
  if (const auto problem = FileNameValidator::validate(name)) {
    throw ExecutionError::invalidName(fileNameProblemText(*problem));
  }
  FileURL target = folder.withDirectoryFlag(true).appending(name);

  ConflictResolver resolver(context);
  bool replacing = false;
  // Updates target and replacing to match the answer, or throws. Returning therefore means that
  // the placement may go on with the new values.
  const auto decide = [&] {
    const ConflictDecision decision = resolver.decision(target, 0, stop);
    checkCancellation(stop);
    switch (decision) {
      case ConflictDecision::keepBoth:
        // The free name is only free at this moment; leaving replacing false makes the move below
        // detect a later taker.
        target = UniqueName::available(folder.withDirectoryFlag(true), plan.baseName, plan.pathExtension);
        replacing = false;
        return;
      case ConflictDecision::replace:
        replacing = true;
        return;
      case ConflictDecision::skip:
      case ConflictDecision::cancel:
        break;
    }
    throw ExecutionError::cancelled();
  };
  if (pathExists(target.path())) decide();
  checkCancellation(stop);

  // Made next to the target, so the final move is a rename within one folder. Keep both changes
  // only the name, so this path stays right when target changes later.
  const FileURL temporary = OutputPlacement::temporarySibling(target, "");
  bool written = false;
  try {
    {
      std::optional<FileURL> source;
      if (const auto* resource = plan.generator.asBundledResource()) {
        source = bundledTemplateURL ? bundledTemplateURL(resource->name) : std::nullopt;
        if (!source) throw ExecutionError::createFailed(target, "missing template " + resource->name);
      }
      OutputFile output(temporary);
      // Set only once the exclusive creation has succeeded: if the temporary name already existed,
      // that file is not ours and the handler must not delete it.
      written = true;
      if (source) {
        copyContent(*source, output);
      } else if (const auto* text = plan.generator.asText()) {
        output.write(text->initialContent.data(), text->initialContent.size());
      }
      output.finish();
    }
    for (int attempt = 1;; ++attempt) {
      if (replacing) {
        OutputPlacement::placeOutput(temporary, target);
        break;
      }
      const std::error_code error = tryMoveWithoutReplacing(temporary.path(), target.path());
      if (!error) break;
      // Only a taken name is worth another try; any other error, or the hundredth refusal, ends
      // the creation.
      if (error != std::errc::file_exists || attempt >= kPlacementAttempts) throw std::system_error(error);
      // Someone else took the name while the file was written: decide again.
      decide();
    }
  } catch (...) {
    // The removal's own error is ignored so that it cannot hide the one that brought control here.
    if (written) {
      std::error_code ignored;
      std::filesystem::remove(temporary.path(), ignored);
    }
    // Rethrowing sorts the failure by type: an ExecutionError or a stop passes unchanged, anything
    // else derived from std::exception becomes createFailed with the latest target.
    try {
      throw;
    } catch (const ExecutionError&) {
      throw;
    } catch (const CancellationError&) {
      throw;
    } catch (const std::exception& error) {
      throw ExecutionError::createFailed(target, reason(error));
    }
  }
  return target;
}

ActionOutcome NewFileExecutor::execute(const ActionRequest& request, const ExecutionContext& context,
                                       std::stop_token stop) const {
  const std::vector<FileURL> inputs = request.inputURLs();
  if (inputs.empty()) throw ExecutionError::noInput();
  const FileURL folder = inputs.front().withDirectoryFlag(true);
  struct stat info;
  // stat follows links, so a link to a folder is accepted.
  if (::stat(folder.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw ExecutionError::notADirectory(inputs.front());
  }

  const auto templates = [this] { return templates_ ? templates_() : std::vector<NewFileTemplate>(); };
  const auto templatePlan = [](const NewFileTemplate& chosen) {
    return Plan{L10n::string("newFile.defaultName"), chosen.fileExtension, chosen.generator};
  };
  // Returns a pointer into the given list, so the caller must keep that list in a variable while
  // using it.
  const auto findTemplate = [](const std::vector<NewFileTemplate>& list,
                               const std::string& id) -> const NewFileTemplate* {
    for (const NewFileTemplate& candidate : list) {
      if (candidate.id == id) return &candidate;
    }
    return nullptr;
  };

  Plan plan;
  const std::string* option = request.parameter ? request.parameter->asOption() : nullptr;
  if (request.parameter && !option) throw ExecutionError::unsupportedAction(actionID_);
  // "custom" and "fromTemplate" are taken words, so a template with one of them as its identifier
  // cannot be named directly.
  if (!option || *option == "custom") {
    const std::optional<std::string> name =
        context.panels ? context.panels->promptNewFileName(folder, stop) : std::nullopt;
    // Comes before the test of the answer, so a stop that closed the prompt ends as a stop and not
    // as the user's cancel.
    checkCancellation(stop);
    if (!name) throw ExecutionError::cancelled();
    plan = customPlan(*name, templates());
  } else if (*option == "fromTemplate") {
    const std::vector<NewFileTemplate> list = templates();
    if (list.empty()) throw ExecutionError::unsupportedAction(actionID_);
    std::vector<TemplateChoice> choices;
    for (const NewFileTemplate& candidate : list) choices.push_back(candidate.choice());
    const std::optional<std::string> answer =
        context.panels ? context.panels->promptTemplate(choices, stop) : std::nullopt;
    checkCancellation(stop);
    const NewFileTemplate* chosen = answer ? findTemplate(list, *answer) : nullptr;
    if (!chosen) throw ExecutionError::cancelled();
    plan = templatePlan(*chosen);
  } else {
    const std::vector<NewFileTemplate> list = templates();
    const NewFileTemplate* chosen = findTemplate(list, *option);
    if (!chosen) throw ExecutionError::unsupportedAction(actionID_);
    plan = templatePlan(*chosen);
  }

  const FileURL created = create(plan, folder, context, bundledTemplateURL_, stop);
  if (context.workspace) context.workspace->revealInFinder({created});

  ActionOutcome outcome;
  outcome.result.requestID = request.id;
  outcome.result.succeeded = {inputs.front()};
  outcome.result.outputURLs = {created};
  outcome.feedback = ActionFeedback::success("feedback.fileCreated", 1);
  return outcome;
}

}  // namespace palvex
