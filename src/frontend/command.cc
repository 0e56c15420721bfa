#include "frontend/command.h"

#include <cstdint>

#include "checksum/crc16_file.h"

#ifndef TAMREL_VERSION
#error "TAMREL_VERSION must come from the build"
#endif

namespace tamrel::frontend {
namespace {

constexpr char kUsage[] =
    "Tamrel " TAMREL_VERSION " -- Nodelist CRC Check Utility\n"
    "\n"
    "Usage: tamrel nodelist-file\n"
    "\n"
    "Tamrel calculates the real crc16 that is expected\n"
    "for a given file. This is useful when editing or\n"
    "creating nodelists manually.\n";

constexpr char kRuntimeTooOld[] =
    "Version %u of emx.dll is too old, aborting!\n"
    "Remove all but the latest emx runtime dlls\n"
    "from directories in your LIBPATH!";

}  // namespace

int run_command(int argc, const char* const* argv, unsigned runtime_revision,
                std::FILE* out, std::FILE* err) {
  // The texts on standard error are advisory; only the result line is the
  // command's product, so only its delivery decides the status.
  if (runtime_revision < kOldestRuntimeRevision) {
    std::fprintf(err, kRuntimeTooOld, runtime_revision);
    return kExitRuntimeTooOld;
  }
  if (argc <= 1) {
    std::fputs(kUsage, err);
    return kExitFailure;
  }
  std::uint16_t crc = 0;
  if (crc16_file(argv[1], &crc) != 0) return kExitFailure;
  const bool written = std::fprintf(out, "crc16=%d\n", static_cast<int>(crc)) > 0;
  const bool flushed = std::fflush(out) == 0;
  return written && flushed ? kExitOk : kExitFailure;
}

}  // namespace tamrel::frontend
