#pragma once

// Doubles of the prompts for placement, conflict and hidden-file tests.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "palvex/pipeline/ConflictPrompting.hpp"
#include "palvex/pipeline/HostPanels.hpp"

namespace palvex::testing {

// Answers conflicts from a script, in order, and records every question as
// "<name> <remaining>". Past the script's end it answers cancel. `onAsk`
// runs before each answer (to look at the disk while the prompt is open).
class ScriptedConflictPrompt final : public ConflictPrompting {
 public:
  explicit ScriptedConflictPrompt(std::vector<ConflictAnswer> answers = {})
      : answers_(answers.begin(), answers.end()) {}

  ConflictAnswer decide(const FileURL& destination, std::int64_t remaining, std::stop_token) override {
    asked.push_back(destination.lastPathComponent() + " " + std::to_string(remaining));
    if (onAsk) onAsk(destination);
    if (answers_.empty()) return {ConflictDecision::cancel, false};
    ConflictAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  std::vector<std::string> asked;
  std::function<void(const FileURL&)> onAsk;

 private:
  std::deque<ConflictAnswer> answers_;
};

// Confirms or declines, and answers the output-mode window from a value;
// records what was asked.
class ScriptedPanels final : public HostPanels {
 public:
  bool confirmAnswer = true;
  std::optional<OutputModeChoice> outputModeAnswer;
  std::vector<std::string> asked;

  bool confirm(const std::string& title, const std::string& message, const std::string& confirmTitle,
               bool destructive, std::stop_token) override {
    asked.push_back("confirm " + title + " | " + message + " | " + confirmTitle + (destructive ? " !" : ""));
    return confirmAnswer;
  }
  std::optional<OutputModeChoice> promptOutputMode(std::int64_t count, OutputModeKind kind, std::stop_token) override {
    asked.push_back("outputMode " + std::to_string(count) + (kind == OutputModeKind::images ? " images" : " videos"));
    return outputModeAnswer;
  }
};

}  // namespace palvex::testing
