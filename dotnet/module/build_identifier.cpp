// The build identifier shown in this module's error dumps, set when the
// library loads (before any export can be called).
#include "dotnet/connector/net_error.h"
#include "errors/xerror.h"

namespace {

[[maybe_unused]] const bool kBuildIdentifierSet = (qg::SetBuildIdentifier(qgnet::kNetModuleVersion), true);

}  // namespace
