// The add-template sheet's rules.

#include <gtest/gtest.h>

#include "palvex/core/l10n/L10n.hpp"
#include "palvex/pages/templates/TemplateDraft.hpp"

namespace palvex {
namespace {

// Runs a table of name and extension pairs through TemplateDraft and checks the name it resolves
// to, the extension it stores and whether it may be added.
TEST(TemplateDraft, ResolvesAndChecks) {
  L10n::ScopedTestMode keys;
  struct Case {
    std::string name;
    std::string extension;
    std::string resolvedName;
    std::string stored;
    bool canAdd;
  };
  // Only an empty name takes the default, so two spaces stay as typed, while " .vue. " loses its
  // blanks and dots and is stored as "vue".
  const std::vector<Case> cases = {
      {"", "", "newFile.defaultName", "txt", true},
      {"  ", ".md", "  ", "md", true},
      {"Vue", " .vue. ", "Vue", "vue", true},
      {"Dot", ".", "Dot", "", true},
      {"X", "a/b", "X", "a/b", false},
      {"X", "md/../x", "X", "md/../x", false},
      {"X", "a\tb", "X", "a\tb", false},
      {"X", std::string(300, 'e'), "X", std::string(300, 'e'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const TemplateDraft draft{c.name, c.extension, "content"};
    EXPECT_EQ(draft.resolvedName(), c.resolvedName);
    EXPECT_EQ(draft.storedExtension(), c.stored);
    EXPECT_EQ(draft.canAdd(), c.canAdd);
    // Rejected drafts must carry a problem; the accepted ones are not dereferenced here.
    if (!c.canAdd) {
      EXPECT_NE(draft.problem()->find("templateSheet.extension.invalid %@"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace palvex
