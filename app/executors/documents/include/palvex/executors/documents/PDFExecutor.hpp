#pragma once

// The PDF actions: "pdf.batchCompress" (a smaller copy of each PDF beside it,
// "<name> (compressed).pdf"), "pdf.merge" (the pages of every selected PDF,
// in natural order, in one new PDF beside the first) and "image.toPDF" (one
// page per readable picture). Pages go through the PDF service; compression
// through the PDF compressor (Ghostscript or the PDF service), and a merge
// the PDF service cannot do is retried with qpdf when it is installed.
//
// A compressed copy is written into a hidden sibling and judged there: only a
// copy strictly smaller than its source (of known size) is renamed onto its
// destination, so a file the user chose to replace survives a copy that is
// not smaller or a failed compression. No output ever takes the place of a
// file of the request: a replace answer for one of them keeps both.

#include <cstdint>
#include <vector>

#include "palvex/executors/documents/PDFCompressor.hpp"
#include "palvex/pipeline/ActionExecutor.hpp"

namespace palvex {

class PDFExecutor final : public ActionExecutor {
 public:
  enum class Kind { batchCompress, merge, imagesToPDF };

  // The longest page side of a PDF made of pictures, in points.
  static constexpr double imagePagePoints = 1600;

  PDFExecutor(ActionID actionID, Kind kind, PDFCompressor compressor = {})
      : actionID_(std::move(actionID)), kind_(kind), compressor_(std::move(compressor)) {}

  ActionID actionID() const override { return actionID_; }
  int maxConcurrency() const override { return 1; }
  bool readsTools() const override { return true; }
  Kind kind() const { return kind_; }

  // Throws ExecutionError: noInput; cancelled (a conflict cancelled; for a
  // merge or pictures also a skip); pdfFailed with the output's name when a
  // merge (without qpdf) or the pictures' PDF fails; the qpdf merge's errors.
  // CancellationError when stopped. A compression that fails is a failure of
  // that input.
  ActionOutcome execute(const ActionRequest& request, const ExecutionContext& context,
                        std::stop_token stop) const override;

 private:
  ActionOutcome compress(const std::vector<FileURL>& inputs, const ActionRequest& request,
                         const ExecutionContext& context, std::stop_token stop) const;
  ActionOutcome merge(const std::vector<FileURL>& inputs, const ActionRequest& request, const ExecutionContext& context,
                      std::stop_token stop) const;
  ActionOutcome imagesToPDF(const std::vector<FileURL>& inputs, const ActionRequest& request,
                            const ExecutionContext& context, std::stop_token stop) const;

  ActionID actionID_;
  Kind kind_;
  PDFCompressor compressor_;
};

}  // namespace palvex
