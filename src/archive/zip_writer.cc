#include "archive/zip_writer.h"

#include <cstdio>
#include <utility>

#if TAMREL_HAVE_LIBARCHIVE
#include <cstdlib>
#include <ctime>

#include "archive/libarchive.h"
#endif

namespace tamrel::archive {

#if TAMREL_HAVE_LIBARCHIVE
namespace {

// 2000-01-01 00:00:00 UTC: a member's time says nothing about the list, and
// a fixed one makes the same diff the same archive.
constexpr std::time_t kStamp = 946684800;

using tamrel::archive::lib;

// libarchive's write callback: context is the output string given to archive_write_open, and
// returning the full size tells it that everything was taken.
la_ssize_t append(struct archive*, void* context, const void* data, size_t size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// A ZIP entry's time is written in local time: the zone is pinned to UTC
// while archives are made, so that every machine writes the same bytes.
// Pins nest, and only the thread that starts the packing sets them: the
// environment is never written while a packing thread reads the zone.
class UtcZone {
  static void set_zone(const char* zone) {
#ifdef _WIN32
    ::_putenv_s("TZ", zone != nullptr ? zone : "");
    ::_tzset();
#else
    if (zone != nullptr)
      ::setenv("TZ", zone, 1);
    else
      ::unsetenv("TZ");
    ::tzset();
#endif
  }

  static int depth_;
  // Tells an unset TZ from one set to an empty string, so that unpin() can restore either.
  static bool had_;
  static std::string saved_;

 public:
  // Only the outermost pin saves and sets TZ. With make_zip called while a ZipOnThread is packing,
  // depth_ goes 1, 2, 1, and the zone is restored when finish() brings it to 0.
  static void pin() {
    if (depth_++ > 0) return;
    const char* tz = std::getenv("TZ");
    had_ = tz != nullptr;
    // Copied, since setting TZ may invalidate the pointer that getenv returned.
    saved_ = had_ ? tz : "";
    set_zone("UTC0");
  }
  static void unpin() {
    if (--depth_ > 0) return;
    set_zone(had_ ? saved_.c_str() : nullptr);
  }

  UtcZone() { pin(); }
  ~UtcZone() { unpin(); }
  UtcZone(const UtcZone&) = delete;
  UtcZone& operator=(const UtcZone&) = delete;
};

int UtcZone::depth_ = 0;
bool UtcZone::had_ = false;
std::string UtcZone::saved_;

// make_zip's work, the zone already pinned.
std::string pack(const std::string& name, const std::string& bytes, int level, std::string* archive) {
  archive->clear();
  if (!lib().loaded) return why_not_loaded();
  struct archive* a = lib().archive_write_new();
  if (a == nullptr) return "out of memory";
  char options[64];
  std::snprintf(options, sizeof options, "zip:compression=deflate,zip:compression-level=%d", level);
  std::string error;
  archive_entry* entry = lib().archive_entry_new();
  if (entry == nullptr) error = "out of memory";
  // One byte in the last block means no padding after the archive's end. The error text belongs to
  // the handle, so it is copied into error before the handle is freed.
  if (error.empty() && (lib().archive_write_set_format_zip(a) != ARCHIVE_OK ||
                        lib().archive_write_set_options(a, options) != ARCHIVE_OK ||
                        lib().archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK ||
                        lib().archive_write_open(a, archive, nullptr, append, nullptr) != ARCHIVE_OK))
    error = lib().archive_error_string(a) != nullptr ? lib().archive_error_string(a) : "cannot start the archive";
  if (error.empty()) {
    lib().archive_entry_set_pathname(entry, name.c_str());
    lib().archive_entry_set_filetype(entry, AE_IFREG);
    lib().archive_entry_set_perm(entry, 0644);
    lib().archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    lib().archive_entry_set_mtime(entry, kStamp, 0);
    // Closing writes the central directory, so its result counts as much as that of the data.
    // Empty input gets a header and no data call.
    if (lib().archive_write_header(a, entry) != ARCHIVE_OK ||
        (!bytes.empty() && lib().archive_write_data(a, bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size())) ||
        lib().archive_write_close(a) != ARCHIVE_OK)
      error = lib().archive_error_string(a) != nullptr ? lib().archive_error_string(a) : "cannot write the archive";
  }
  if (entry != nullptr) lib().archive_entry_free(entry);
  lib().archive_write_free(a);
  // A failure midway may have appended part of an archive already.
  if (!error.empty()) archive->clear();
  return error;
}

}  // namespace

bool can_write_zip() { return true; }

void prepare_zip() { (void)lib(); }

std::string make_zip(const std::string& name, const std::string& bytes, std::string* archive, int level) {
  const UtcZone utc;
  return pack(name, bytes, level, archive);
}

void ZipOnThread::work(void* self) {
  auto* z = static_cast<ZipOnThread*>(self);
  z->error_ = pack(z->name_, *z->bytes_, z->level_, &z->archive_);
}

std::string ZipOnThread::start(const std::string& name, const std::string& bytes, int level) {
  std::string earlier;
  // Waits for any earlier run, drops its result and releases its pin. It also runs before the
  // first start, so join() must accept a thread that never ran.
  finish(&earlier);
  // Loading libarchive is no work for two threads at once.
  if (!lib().loaded) return error_ = why_not_loaded();
  name_ = name;
  bytes_ = &bytes;
  level_ = level;
  // Pinned before the thread exists, as the worker must find the zone already set.
  UtcZone::pin();
  started_ = true;
  // Non-zero means no thread was started. Either way a packing error is kept for finish(), and
  // start() returns an empty string.
  if (thread_.start(work, this) != 0) work(this);
  return "";
}

std::string ZipOnThread::finish(std::string* archive) {
  // The join comes first: until then the worker may still read the zone and write archive_ and
  // error_.
  thread_.join();
  if (started_) UtcZone::unpin();
  started_ = false;
  *archive = std::move(archive_);
  // A moved-from string has unspecified contents; clearing it makes a second finish() yield an
  // empty archive.
  archive_.clear();
  return std::exchange(error_, std::string());
}

ZipOnThread::~ZipOnThread() {
  // An uncollected run is waited for, so the bytes passed to start() must outlive this object or
  // an earlier finish().
  thread_.join();
  if (started_) UtcZone::unpin();
}

#else

bool can_write_zip() { return false; }

void prepare_zip() {}

std::string make_zip(const std::string&, const std::string&, std::string*, int) {
  return "ZIP archives are not supported in this build";
}

void ZipOnThread::work(void*) {}

std::string ZipOnThread::start(const std::string&, const std::string&, int) {
  // Kept in error_ too, so that finish() reports the same failure.
  return error_ = "ZIP archives are not supported in this build";
}

std::string ZipOnThread::finish(std::string* archive) {
  archive->clear();
  return std::exchange(error_, std::string());
}

ZipOnThread::~ZipOnThread() = default;

#endif

}  // namespace tamrel::archive
