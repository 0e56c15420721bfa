#include "frontend/inputs.h"

#include <cerrno>
#include <cstring>

#include "frontend/companion.h"
#include "nodelist/checker.h"
#include "platform/file_reader.h"

#if TAMREL_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#endif

namespace tamrel::frontend {
namespace {

// Nodelists run to a few megabytes. A member that claims, or turns out to
// hold, more than this is refused rather than unpacked without end.
constexpr std::int64_t kMaxMemberSize = std::int64_t{1} << 30;

class FileSource final : public Source {
 public:
  explicit FileSource(std::FILE* f) : file_(f) {}
  ~FileSource() override { std::fclose(file_); }
  nodelist::ByteSource bytes() override { return {read, this}; }
  std::string failure() const override { return failure_; }

 private:
  static long read(void* self, unsigned char* buffer, std::size_t capacity) {
    auto* s = static_cast<FileSource*>(self);
    const std::size_t n = std::fread(buffer, 1, capacity, s->file_);
    if (n == 0 && std::ferror(s->file_)) {
      const int e = errno == 0 ? EIO : errno;
      s->failure_ = describe_error(e);
      errno = e;
      return -1;
    }
    return static_cast<long>(n);
  }

  std::FILE* file_;
  std::string failure_;
};

}  // namespace

bool starts_like_zip(const unsigned char* data, std::size_t size) {
  return size >= 4 && data[0] == 'P' && data[1] == 'K' &&
         ((data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6));
}

bool looks_like_zip(const char* path) {
  std::FILE* f = platform::open_binary(path);
  if (f == nullptr) return false;
  unsigned char magic[4] = {};
  const std::size_t n = std::fread(magic, 1, sizeof magic, f);
  std::fclose(f);
  return starts_like_zip(magic, n);
}

std::unique_ptr<Source> open_file(const char* path) {
  std::FILE* f = platform::open_binary(path);
  if (f == nullptr) return nullptr;
  return std::make_unique<FileSource>(f);
}

#if TAMREL_HAVE_LIBARCHIVE

namespace {

// libarchive is loaded when the first archive turns up, not at start-up: it
// brings a dozen libraries with it, which would multiply the start-up time
// of every check of a plain nodelist.
struct LibArchive {
#define TAMREL_ARCHIVE_FUNCTIONS(X)                                                     \
  X(archive_read_new) X(archive_read_support_format_zip) X(archive_read_open_filename) \
  X(archive_error_string) X(archive_read_free) X(archive_read_next_header)            \
  X(archive_read_data) X(archive_entry_pathname) X(archive_entry_is_encrypted)        \
  X(archive_entry_size_is_set) X(archive_entry_size) X(archive_entry_filetype)
#define TAMREL_DECLARE(name) decltype(&::name) name = nullptr;
  TAMREL_ARCHIVE_FUNCTIONS(TAMREL_DECLARE)
#undef TAMREL_DECLARE
  bool loaded = false;
  void* handle = nullptr;

  LibArchive() {
    handle = ::dlopen(TAMREL_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    loaded = true;
#define TAMREL_RESOLVE(name)                                                   \
    name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    loaded = loaded && name != nullptr;
    TAMREL_ARCHIVE_FUNCTIONS(TAMREL_RESOLVE)
#undef TAMREL_RESOLVE
  }
  ~LibArchive() {
    if (handle != nullptr) ::dlclose(handle);
  }
  LibArchive(const LibArchive&) = delete;
  LibArchive& operator=(const LibArchive&) = delete;
#undef TAMREL_ARCHIVE_FUNCTIONS
};

const LibArchive& lib() {
  static const LibArchive loaded;
  return loaded;
}

struct ArchiveCloser {
  void operator()(archive* a) const { lib().archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveCloser>;

Archive open_archive(const char* path, std::string* error) {
  if (!lib().loaded) {
    *error = "cannot read ZIP archives: " TAMREL_LIBARCHIVE_SONAME " is not installed";
    return nullptr;
  }
  Archive a(lib().archive_read_new());
  if (!a) {
    *error = describe_error(ENOMEM);
    return nullptr;
  }
  lib().archive_read_support_format_zip(a.get());
  if (lib().archive_read_open_filename(a.get(), path, 64 * 1024) != ARCHIVE_OK) {
    *error = lib().archive_error_string(a.get()) ? lib().archive_error_string(a.get()) : "cannot be opened";
    return nullptr;
  }
  return a;
}

std::string archive_failure(archive* a, const char* what) {
  const char* why = lib().archive_error_string(a);
  return std::string(what) + (why ? std::string(": ") + why : std::string());
}

// Why a member cannot be read, before its bytes are: empty when it can.
std::string refuse(archive_entry* entry) {
  const char* name = lib().archive_entry_pathname(entry);
  const std::string member = name ? name : "?";
  if (lib().archive_entry_is_encrypted(entry)) return "member " + member + " is encrypted";
  if (lib().archive_entry_size_is_set(entry) && lib().archive_entry_size(entry) > kMaxMemberSize)
    return "member " + member + " claims a size of " + std::to_string(lib().archive_entry_size(entry)) +
           " bytes, more than any nodelist";
  return {};
}

// Reads the first two lines of a member as they stream by.
class Classifier {
 public:
  void feed(const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && line_ < 2; ++i) {
      const unsigned char c = data[i];
      if (c == '\n' || c == 0x1A) {
        if (c == 0x1A) line_ = 2;
        ++line_;
        continue;
      }
      std::string& s = line_ == 0 ? first_ : second_;
      if (s.size() < kKeep) s.push_back(static_cast<char>(c));
    }
  }
  std::string first_line() const { return strip_cr(first_); }
  bool second_is_command() const {
    const std::string s = strip_cr(second_);
    char letter;
    std::uint32_t count;
    return nodelist::parse_command(reinterpret_cast<const unsigned char*>(s.data()), s.size(), &letter,
                                   &count) == nullptr;
  }

 private:
  static constexpr std::size_t kKeep = 4096;
  static std::string strip_cr(std::string s) {
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
  }
  int line_ = 0;
  std::string first_;
  std::string second_;
};

class MemberSource final : public Source {
 public:
  explicit MemberSource(Archive a) : archive_(std::move(a)) {}
  nodelist::ByteSource bytes() override { return {read, this}; }
  std::string failure() const override { return failure_; }

 private:
  static long read(void* self, unsigned char* buffer, std::size_t capacity) {
    auto* s = static_cast<MemberSource*>(self);
    const la_ssize_t n = lib().archive_read_data(s->archive_.get(), buffer, capacity);
    if (n < 0) {
      s->failure_ = archive_failure(s->archive_.get(), "damaged archive");
      errno = EIO;
      return -1;
    }
    s->total_ += n;
    if (s->total_ > kMaxMemberSize) {
      s->failure_ = "a member unpacks to more than any nodelist";
      errno = EFBIG;
      return -1;
    }
    return static_cast<long>(n);
  }

  Archive archive_;
  std::int64_t total_ = 0;
  std::string failure_;
};

}  // namespace

std::string scan_archive(const char* path, std::vector<Member>* members) {
  std::string error;
  Archive a = open_archive(path, &error);
  if (!a) return error;
  archive_entry* entry = nullptr;
  std::vector<unsigned char> buffer(64 * 1024);
  for (std::size_t index = 0;; ++index) {
    const int r = lib().archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) return {};
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return archive_failure(a.get(), "damaged archive");
    if (lib().archive_entry_filetype(entry) == AE_IFDIR) continue;
    if (std::string why = refuse(entry); !why.empty()) return why;
    nodelist::Checker checker;
    Classifier classifier;
    std::int64_t total = 0;
    for (;;) {
      const la_ssize_t n = lib().archive_read_data(a.get(), buffer.data(), buffer.size());
      if (n < 0) return archive_failure(a.get(), "damaged archive");
      if (n == 0) break;
      total += n;
      if (total > kMaxMemberSize) return "a member unpacks to more than any nodelist";
      checker.feed(buffer.data(), static_cast<std::size_t>(n));
      classifier.feed(buffer.data(), static_cast<std::size_t>(n));
    }
    Member m;
    m.index = index;
    const char* name = lib().archive_entry_pathname(entry);
    m.name = name ? name : "";
    m.first_line = classifier.first_line();
    m.is_diff = classifier.second_is_command();
    m.check = checker.result();
    members->push_back(std::move(m));
  }
}

std::unique_ptr<Source> open_member(const char* path, std::size_t index, std::string* error) {
  Archive a = open_archive(path, error);
  if (!a) return nullptr;
  archive_entry* entry = nullptr;
  for (std::size_t i = 0;; ++i) {
    const int r = lib().archive_read_next_header(a.get(), &entry);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      *error = archive_failure(a.get(), "damaged archive");
      return nullptr;
    }
    if (i == index) break;
  }
  if (std::string why = refuse(entry); !why.empty()) {
    *error = why;
    return nullptr;
  }
  return std::make_unique<MemberSource>(std::move(a));
}

#else

std::string scan_archive(const char*, std::vector<Member>*) {
  return "ZIP archives are not supported in this build";
}

std::unique_ptr<Source> open_member(const char*, std::size_t, std::string* error) {
  *error = "ZIP archives are not supported in this build";
  return nullptr;
}

#endif

}  // namespace tamrel::frontend
