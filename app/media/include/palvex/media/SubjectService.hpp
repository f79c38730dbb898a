#pragma once

// Two analyses of a picture, both on its upright form: cutting the foreground
// subjects out of their background, and reading the QR codes and barcodes in
// it. No state; calls block their caller and any number may run at once on
// different pictures.

#include <optional>
#include <string>
#include <vector>

#include "palvex/media/SubjectServiceError.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::SubjectService {

// One code found in a picture.
struct Barcode {
  std::string payload;    // its text, never empty
  std::string symbology;  // "QR", "EAN13", "Code128", "DataMatrix", ...

  // The payload itself when it is a web address: it parses as a URL and its
  // scheme, in any letter case, is http or https. None otherwise.
  std::optional<std::string> url() const;

  bool operator==(const Barcode&) const = default;
};

// Writes `source` with everything but its subjects made transparent, as a
// PNG of the upright picture's full size (whatever extension `destination`
// has), through a hidden scratch sibling. Throws ImageServiceError
// (unreadable for the source; writeFailed when the destination is the source
// itself; encodeFailed when the PNG cannot be written), SubjectServiceError
// noSubject or maskFailed, and the file system's error of the final move.
void removeBackground(const FileURL& source, const FileURL& destination);

// Every code with a text payload, the highest in the picture first (codes at
// the same height in the order found). Throws ImageServiceError unreadable
// and SubjectServiceError noBarcode.
std::vector<Barcode> detectBarcodes(const FileURL& image);

}  // namespace palvex::SubjectService
