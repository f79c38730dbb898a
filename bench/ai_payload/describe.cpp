// The describe section: the content extractor's descriptions of files made at
// run time, against the system's own tools on the same files.

#include <cstdio>

#include "Sections.hpp"

namespace palvex::bench {

int runDescribeSection() {
  std::printf("describe: not measured in this build\n");
  return 0;
}

}  // namespace palvex::bench
