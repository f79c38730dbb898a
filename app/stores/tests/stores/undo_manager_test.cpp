/*
 * Exercises UndoManager through a small document that registers the inverse step with every
 * change. Undoing runs that step, which changes the document again and so registers the opposite
 * step, this time for redo. The tests follow this cycle, then cover a new change after an undo,
 * withdrawing one target's steps and a step that throws.
 */
#include "palvex/stores/UndoManager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palvex {
namespace {

// Stands in for a store: every change registers the step that puts the old value back.
struct Document {
  UndoManager& undo;
  std::vector<std::string> value;
  int writes = 0;

  void replace(std::vector<std::string> next) {
    // Without this return an unchanged value would register a step that does nothing when undone.
    if (next == value) return;
    auto previous = value;
    value = std::move(next);
    ++writes;
    // The step goes back through replace(), which is what creates the redo. It captures this
    // document's address, so the document must neither move nor die before its steps are run or
    // withdrawn.
    undo.registerUndo(this, [this, previous] { replace(previous); });
  }
  void append(const std::string& item) {
    auto next = value;
    next.push_back(item);
    replace(std::move(next));
  }
};

TEST(UndoManager, UndoRegistersTheRedoAndRedoTheUndo) {
  UndoManager manager;
  Document doc{manager, {}};
  doc.append("a");
  doc.append("b");

  manager.undo();
  EXPECT_EQ(doc.value, std::vector<std::string>{"a"});
  EXPECT_TRUE(manager.canRedo());
  manager.undo();
  EXPECT_TRUE(doc.value.empty());
  EXPECT_FALSE(manager.canUndo());

  manager.redo();
  manager.redo();
  EXPECT_EQ(doc.value, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(manager.canRedo());
  // Two appends, two undos and two redos each change the value once.
  EXPECT_EQ(doc.writes, 6);

  // Redone steps can be undone again.
  manager.undo();
  EXPECT_EQ(doc.value, std::vector<std::string>{"a"});
}

TEST(UndoManager, ANewChangeClearsTheRedoStack) {
  UndoManager manager;
  Document doc{manager, {}};
  doc.append("a");
  manager.undo();
  ASSERT_TRUE(manager.canRedo());
  doc.append("c");
  EXPECT_FALSE(manager.canRedo());
  manager.redo();  // nothing to redo
  EXPECT_EQ(doc.value, std::vector<std::string>{"c"});
}

TEST(UndoManager, StepsOfOneTargetCanBeWithdrawn) {
  UndoManager manager;
  Document first{manager, {}};
  Document second{manager, {}};
  first.append("1");
  second.append("2");
  first.append("3");

  // Steps were registered for first, second, first; only the middle one remains, so the single
  // undo empties the second document.
  manager.removeAllActions(&first);
  ASSERT_TRUE(manager.canUndo());
  manager.undo();
  EXPECT_TRUE(second.value.empty());
  EXPECT_EQ(first.value, (std::vector<std::string>{"1", "3"}));
  EXPECT_FALSE(manager.canUndo());
}

TEST(UndoManager, AThrowingStepLeavesTheManagerUsable) {
  UndoManager manager;
  manager.registerUndo(nullptr, [] { throw std::runtime_error("step failed"); });
  EXPECT_THROW(manager.undo(), std::runtime_error);
  // If the flag stayed set after the exception, the next registered change would be taken for a
  // redo.
  EXPECT_FALSE(manager.isUndoing());
  Document doc{manager, {}};
  doc.append("a");
  manager.undo();
  EXPECT_TRUE(doc.value.empty());
  EXPECT_TRUE(manager.canRedo());
}

}  // namespace
}  // namespace palvex
