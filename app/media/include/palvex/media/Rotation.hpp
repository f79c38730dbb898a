#pragma once

namespace palvex {

// A turn of a whole picture. left90: a quarter turn counter-clockwise (the
// top edge becomes the left edge); right90: clockwise (the top edge becomes
// the right edge); half: upside down.
enum class Rotation { left90, right90, half };

}  // namespace palvex
