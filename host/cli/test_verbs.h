// qghost test ...: the test runner driven as the host would, with the
// stand-in host qg300vm.so playing the application.
#ifndef QG_HOST_CLI_TEST_VERBS_H_
#define QG_HOST_CLI_TEST_VERBS_H_

#include <ostream>
#include <string>
#include <vector>

namespace qghost {

// test play DIR LIST [--select TEXT] [--journal PATH]: DIR holds the
// stored lists (<name>.qgl) and optional scenario code (<LIST>.script).
// Fills a parameter zone, plays the list, prints the journal as UTF-8 and
// ends with a line on err counting scenarios and data sets played and
// failed. The exit code: 0 when nothing failed, 1 when a scenario did not
// give what it expects or the play itself failed, 2 for a usage error.
// --verbose adds the stand-in host's trace on err.
int RunTestVerb(const std::string& lib_dir, const std::vector<std::string>& args,
                std::ostream& out, std::ostream& err);

}  // namespace qghost

#endif  // QG_HOST_CLI_TEST_VERBS_H_
