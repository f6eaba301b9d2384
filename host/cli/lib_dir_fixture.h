// The folder of the built modules for the command-line tests: the build's
// lib folder when ctest names the build (QG_BUILD_DIR), else the one qghost
// finds by itself.
#ifndef QG_HOST_CLI_LIB_DIR_FIXTURE_H_
#define QG_HOST_CLI_LIB_DIR_FIXTURE_H_

#include <cstdlib>
#include <string>

#include "host/cli/tour.h"

namespace qghost {

inline std::string LibDir() {
  const char* build = std::getenv("QG_BUILD_DIR");
  return build != nullptr ? std::string(build) + "/lib" : DefaultLibDir();
}

}  // namespace qghost

#endif  // QG_HOST_CLI_LIB_DIR_FIXTURE_H_
