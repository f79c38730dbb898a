#pragma once

// Where an executor puts a text result: the desktop's clipboard in the
// application, a recording double in tests.

#include <string>

namespace palvex {

class PasteboardWriting {
 public:
  virtual ~PasteboardWriting() = default;
  // Makes `text` the only content of the clipboard. Callable from a request's
  // thread; never fails.
  virtual void write(const std::string& text) = 0;
};

}  // namespace palvex
