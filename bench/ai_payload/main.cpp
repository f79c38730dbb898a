// Times what the AI services add on top of the work itself: the HTTP section
// (a provider's request against a bare libcurl POST of the same bytes) and
// the describe section (file descriptions against the system's tools). Runs
// both, prints every figure beside its budget and anchor, and exits 0 only
// when every figure is within its budget (1: a budget missed, 2: a run
// failed).
//
//   ai_payload [http|describe]   one section only when named

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "BenchSupport.hpp"
#include "Sections.hpp"

int main(int argc, char** argv) {
  palvex::bench::runInOwnSession();
  const char* only = argc > 1 ? argv[1] : nullptr;
  if (only && std::strcmp(only, "http") != 0 && std::strcmp(only, "describe") != 0) {
    std::fprintf(stderr, "usage: ai_payload [http|describe]\n");
    return 2;
  }
  int status = 0;
  try {
    if (!only || std::strcmp(only, "http") == 0) status = std::max(status, palvex::bench::runHTTPSection());
    if (!only || std::strcmp(only, "describe") == 0) status = std::max(status, palvex::bench::runDescribeSection());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ai_payload: %s\n", error.what());
    return 2;
  }
  return status;
}
