#pragma once

// The sections of the ai_payload benchmark. Each prints its figures, one line
// each beside its budget and anchor, and returns its exit status: 0 when every
// figure is within its budget, 1 when one misses it, 2 when a run fails.

namespace palvex::bench {

// A request through a provider against the same bytes POSTed with bare
// libcurl to the test server (http.cpp).
int runHTTPSection();

// File descriptions against the system's own tools on the same files
// (describe.cpp).
int runDescribeSection();

}  // namespace palvex::bench
