// The family's registry list files the document and PDF actions with their
// limits and kinds.

#include <gtest/gtest.h>

#include <map>

#include "palvex/executors/documents/DocumentExecutors.hpp"
#include "palvex/executors/documents/PDFExecutor.hpp"

namespace palvex {
namespace {

// Files the family's executors in a map by action ID, then checks the concurrency limit of six of
// them and, for the three that have one, the kind of PDF work.
TEST(DocumentExecutorsTest, FilesTheDocumentAndPDFActions) {
  std::map<std::string, std::shared_ptr<const ActionExecutor>> filed;
  for (const auto& executor : documentExecutors(std::nullopt, {})) filed[executor->actionID().rawValue()] = executor;
  struct Case {
    std::string id;
    int maxConcurrency;
    std::optional<PDFExecutor::Kind> kind;
  };
  const std::vector<Case> cases = {
      {"document.convert", 2, std::nullopt},
      {"document.toPDF", 1, std::nullopt},
      {"pdf.batchCompress", 1, PDFExecutor::Kind::batchCompress},
      {"pdf.merge", 1, PDFExecutor::Kind::merge},
      {"image.toPDF", 1, PDFExecutor::Kind::imagesToPDF},
      {"media.transcribe", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The lookup has to be checked first, because filed[c.id] would insert a null pointer for an
    // absent ID and the next line would follow it.
    ASSERT_TRUE(filed.count(c.id));
    EXPECT_EQ(filed[c.id]->maxConcurrency(), c.maxConcurrency);
    if (c.kind) {
      const auto* pdf = dynamic_cast<const PDFExecutor*>(filed[c.id].get());
      ASSERT_NE(pdf, nullptr);
      EXPECT_EQ(pdf->kind(), *c.kind);
    }
  }
  // Counts distinct IDs, so two executors with the same ID would overwrite each other in the map
  // and lower the number. The five actions without a case are covered by this count alone.
  EXPECT_EQ(filed.size(), 11u);
}

}  // namespace
}  // namespace palvex
