/*
 * Builds the full list of executors for the archive, document, PDF and transcription actions, each
 * held as a shared pointer to a const object. One class can stand behind several action ids: the
 * extract entries differ by mode and the PDF entries by kind, so an id and its mode or kind belong
 * together.
 */
#include "palvex/executors/documents/DocumentExecutors.hpp"

#include "palvex/executors/documents/ArchiveInfoExecutor.hpp"
#include "palvex/executors/documents/CompressExecutor.hpp"
#include "palvex/executors/documents/DocumentConvertExecutor.hpp"
#include "palvex/executors/documents/DocumentToPDFExecutor.hpp"
#include "palvex/executors/documents/PDFExecutor.hpp"
#include "palvex/executors/documents/TranscribeExecutor.hpp"

namespace palvex {

// Only the extract executors use the two parameters. They are passed by copy to each of them; a
// move into the first would leave the later ones with emptied values.
std::vector<std::shared_ptr<const ActionExecutor>> documentExecutors(std::optional<CompanionAppRegistry> companions,
                                                                     ExtractExecutor::OpenToolsHook openTools) {
  return {
      std::make_shared<CompressExecutor>(),
      std::make_shared<ExtractExecutor>("archive.extractHere", ExtractExecutor::Mode::here, companions, openTools),
      std::make_shared<ExtractExecutor>("archive.extractToFolder", ExtractExecutor::Mode::sameFolder, companions,
                                        openTools),
      std::make_shared<ExtractExecutor>("archive.extractTo", ExtractExecutor::Mode::to, companions, openTools),
      std::make_shared<ArchiveInfoExecutor>(),
      std::make_shared<DocumentConvertExecutor>(),
      std::make_shared<DocumentToPDFExecutor>(),
      std::make_shared<PDFExecutor>("pdf.batchCompress", PDFExecutor::Kind::batchCompress),
      std::make_shared<PDFExecutor>("pdf.merge", PDFExecutor::Kind::merge),
      std::make_shared<PDFExecutor>("image.toPDF", PDFExecutor::Kind::imagesToPDF),
      std::make_shared<TranscribeExecutor>(),
  };
}

}  // namespace palvex
