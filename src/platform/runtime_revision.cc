#include "platform/runtime_revision.h"

#include <climits>

namespace tamrel::platform {

// Linux and Windows have no revisioned run-time module to outgrow: the C
// library the command is linked with is by construction the one it was built
// for. Stand in with the largest revision, which every check passes.
unsigned runtime_revision() { return UINT_MAX; }

}  // namespace tamrel::platform
