#pragma once

// What the media engines hold between actions, let go once the program has
// been quiet for a while.

namespace palvex {

// Lets go of the recognizer's word lists and of the resident code and
// read-only data of the engines' libraries: the next action that needs them
// loads the word lists again, and the kernel maps the code back from its file
// cache. Nothing before the engines were first used. Any thread; for quiet
// moments (running work keeps what it uses, at the cost of mapping pages
// back in).
void releaseIdleMediaEngines();

}  // namespace palvex
