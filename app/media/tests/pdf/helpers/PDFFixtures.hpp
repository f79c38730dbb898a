#pragma once

// Documents and pictures for the PDF tests, made on the spot: PDFs with cairo
// (and qpdf where cairo cannot: encryption, rotation, no pages), pictures
// with cairo and libvips.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace palvex::testing {

// A PDF with one page per text (each drawn as one line), every page
// `width` x `height` points, with `title` as its Title attribute when given.
void makeTextPDF(const std::filesystem::path& path, const std::vector<std::string>& pageTexts, double width = 612,
                 double height = 792, const std::optional<std::string>& title = std::nullopt);
// A one-page PDF holding a noisy 600 x 600 photo-like picture.
void makeImagePDF(const std::filesystem::path& path);
// A PNG of the given size (a colour gradient).
void makePNG(const std::filesystem::path& path, int width, int height);
// A JPEG stored `width` x `height` with the EXIF orientation `orientation`.
void makeOrientedJPEG(const std::filesystem::path& path, int width, int height, int orientation);
// Runs qpdf with `arguments`; fails the test when it reports an error.
void runQPDF(const std::vector<std::string>& arguments);
// A PDF without pages.
void makeEmptyPDF(const std::filesystem::path& path);
// `source` encrypted (AES-256) with the given passwords.
void encryptPDF(const std::filesystem::path& source, const std::filesystem::path& destination,
                const std::string& userPassword, const std::string& ownerPassword);
// An executable shell script at `path` with `body` after "#!/bin/sh".
void writeScript(const std::filesystem::path& path, const std::string& body);

}  // namespace palvex::testing
