// Packing one file into the ZIP archive that networks distribute, the same
// bytes every time: a fixed time stamp, no owner, no host details.
#ifndef TAMREL_ARCHIVE_ZIP_WRITER_H
#define TAMREL_ARCHIVE_ZIP_WRITER_H

#include <string>

#include "platform/thread.h"

namespace tamrel::archive {

// zlib's own default, and what archives of nodelists have long been packed
// with.
constexpr int kZipLevel = 6;

// Whether this build can write archives (it needs minizip and zlib).
bool can_write_zip();

// Loads minizip and zlib, as the first archive would, so that a caller with
// other work to do first can have it done on a thread of its own.
void prepare_zip();

// An archive holding bytes as the member name, deflated at level (1 to 9).
// Returns an empty string and fills *archive, or says what went wrong.
// The bytes are deflated in parts on up to workers threads (0: one per
// processor); the archive is the same whatever the number.
std::string make_zip(const std::string& name, const std::string& bytes, std::string* archive,
                     int level = kZipLevel, unsigned workers = 0);

// make_zip on a second thread, while the caller goes on with other work
// (make_zip on its own thread included).
class ZipOnThread {
 public:
  ZipOnThread() = default;
  ZipOnThread(const ZipOnThread&) = delete;
  ZipOnThread& operator=(const ZipOnThread&) = delete;
  ~ZipOnThread();

  // bytes must stay as they are, and where they are, until finish(). Where
  // no thread can be had, the packing is done here and now. Returns why
  // nothing can be packed at all (no minizip), known at once so that the
  // caller can stop before it writes anything; else an empty string.
  std::string start(const std::string& name, const std::string& bytes, int level = kZipLevel);
  // Waits for the packing; returns as make_zip does.
  std::string finish(std::string* archive);

 private:
  static void work(void* self);

  std::string name_;
  const std::string* bytes_ = nullptr;
  int level_ = kZipLevel;
  std::string archive_, error_;
  platform::Thread thread_;
};

}  // namespace tamrel::archive

#endif
