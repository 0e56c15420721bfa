// The revision index of the run-time environment the command runs on. The
// command refuses to run on a run-time older than it was built for; hosts
// whose C library needs no such check report a revision that always passes.
#ifndef TAMREL_PLATFORM_RUNTIME_REVISION_H
#define TAMREL_PLATFORM_RUNTIME_REVISION_H

namespace tamrel::platform {

unsigned runtime_revision();

}  // namespace tamrel::platform

#endif
