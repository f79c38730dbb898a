#pragma once

// Writes a picture as WebP with cwebp (quality 80, colour profile kept).
// cwebp reads PNG, JPEG, TIFF and WebP itself; any other picture, or one
// turned by its orientation tag, is first drawn upright into a PNG in a
// private scratch folder under $TMPDIR. The output takes the destination's
// place only once it is complete and really is a WebP picture.
// Blocks the request's thread; calls may run side by side.

#include <stop_token>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::ImageToolConverter {

// Throws ExecutionError::toolFailed("cwebp", text of "image.needsWebP") before
// touching anything when cwebp has no complete record; toolFailed with the
// run's detail when it fails or writes no WebP; the image service's error
// when the upright redraw fails; CancellationError on a stop.
void toWebP(const FileURL& source, const FileURL& destination, const InstalledTools& tools,
            std::stop_token stop = {});

}  // namespace palvex::ImageToolConverter
