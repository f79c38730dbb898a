#pragma once

// Animated GIFs made by the outside programs the user installed: gifski
// encodes a GIF from still frames, gifsicle shrinks a finished one. Both are
// taken from the installed-tools record ("tools.json"), never from PATH.
//
// encode() exports the first 15 s of the video at 10 frames a second, at
// most 480 pixels wide, as PNG files into a private scratch folder
// "palvex-gif-<UUID>" (mode 0700) in $TMPDIR (or /tmp), which is removed with
// its contents on every path, and has gifski write the GIF. gifski writes a
// hidden ".palvex-tmp-" sibling of the destination that takes the
// destination's name only when it is a non-empty file.
//
// Both block the calling request thread while the programs run (at most
// 900 s each) and keep no state between calls.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palvex/core/catalogue/ExternalTool.hpp"
#include "palvex/support/FileURL.hpp"

namespace palvex::GIFToolEncoder {

// Seconds either program may run.
inline constexpr double runTimeout = 900;

// gifski's arguments: the fixed settings, "-o", the output, then the frames
// in order.
std::vector<std::string> gifskiArguments(const FileURL& output, const std::vector<FileURL>& frames);
// gifsicle's arguments: optimise `gif` with lossy compression into `output`.
std::vector<std::string> gifsicleArguments(const FileURL& gif, const FileURL& output);

// Writes the GIF of `source` at `destination` (replacing a file there) and
// returns how many frames it holds; none, doing nothing, when the GIF slot
// resolves to no installed tool (its choice is "system", or no gifski is
// recorded). Throws ExecutionError::toolFailed("gifski", detail) when gifski
// fails, times out or writes nothing (the destination is untouched); the
// media service's errors when no frame can be exported; std::system_error
// when the scratch folder cannot be made or gifski cannot be started;
// CancellationError when stopped (the program is ended with its group).
std::optional<std::int64_t> encode(const FileURL& source, const FileURL& destination, const InstalledTools& tools,
                                   std::stop_token stop = {});

// Runs gifsicle over the GIF and keeps its result in the GIF's place only
// when that is a non-empty file smaller than the GIF; true when it did.
// False, running nothing, when the GIF slot's choice is "system" or no
// complete gifsicle is recorded; false when gifsicle fails or times out (the
// GIF is untouched). Throws std::system_error when gifsicle cannot be
// started, the file system's error when the replacement fails (the GIF is
// then as it was) and CancellationError when stopped. gifsicle's hidden
// output is gone afterwards on every path.
bool optimize(const FileURL& gif, const InstalledTools& tools, std::stop_token stop = {});

}  // namespace palvex::GIFToolEncoder
