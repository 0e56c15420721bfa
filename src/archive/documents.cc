#include "archive/documents.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/input.h"

#if TAMREL_HAVE_LIBARCHIVE
#include "archive/libarchive.h"
#endif

namespace {

using tamrel::platform::Input;

// Nodelists run to a few megabytes. A member that claims, or turns out to
// hold, more than this is refused rather than unpacked without end, and so
// is an archive whose members unpack to more than the budget in all (a
// small archive of huge runs of zeros would otherwise cost minutes).
constexpr std::uint64_t kMaxMemberSize = std::uint64_t{1} << 30;
constexpr std::uint64_t kBudget = std::uint64_t{2} << 30;
// What is read of a document before it is handed out, to classify it:
// its first line, up to this, and the line after.
constexpr std::size_t kPrefix = Input::kBufferSize;
// What of an operand decides whether it is text or an archive.
constexpr std::size_t kSniff = 512;

std::string describe(int error) {
  return error == 0 ? std::string("input/output error") : std::string(std::strerror(error));
}

// Whether these first bytes are binary: a control character other than the
// tab, the line ends and the end-of-file mark. Every archive format opens
// with one; a nodelist has none.
bool looks_binary(const unsigned char* data, std::size_t size) {
  if (size > kSniff) size = kSniff;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = data[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0x1A) return true;
  }
  return false;
}

// Formats that networks used and libarchive does not read: what to say of
// one, so that the user knows to unpack it by other means.
const char* unreadable_archive(const unsigned char* data, std::size_t size) {
  if (size >= 2 && data[0] == 0x1A && data[1] >= 1 && data[1] <= 0x14)
    return "an ARC archive, which cannot be read here; unpack it first";
  if (size >= 2 && data[0] == 0x60 && data[1] == 0xEA)
    return "an ARJ archive, which cannot be read here; unpack it first";
  if (size >= 4 && std::memcmp(data, "ZOO ", 4) == 0) return "a ZOO archive, which cannot be read here; unpack it first";
  if (size >= 2 && data[0] == 'H' && data[1] == 'A' && size >= 4 && data[3] == 0)
    return "a HA archive, which cannot be read here; unpack it first";
  return nullptr;
}

// Whether the bytes open a compressed stream, which may hold a single file
// rather than an archive (libarchive's "raw" format then serves it).
[[maybe_unused]] bool compressed(const unsigned char* data, std::size_t size) {
  const auto starts = [&](const char* magic, std::size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
  };
  return starts("\x1F\x8B", 2) || starts("BZh", 3) || starts("\xFD" "7zXZ", 5) ||
         starts("\x28\xB5\x2F\xFD", 4) || starts("LZIP", 4) || starts("\x1F\x9D", 2) ||
         starts("\x04\x22\x4D\x18", 4);
}

// 7-Zip keeps its index at the end and is read by seeking: through a pipe
// it is kept in a scratch file first, and inside an archive it cannot be
// read at all.
[[maybe_unused]] bool is_7zip(const unsigned char* data, std::size_t size) {
  return size >= 6 && std::memcmp(data, "7z\xBC\xAF\x27\x1C", 6) == 0;
}

// Whether the bytes open one of the archives networks use, for a build
// that cannot read them and so must not judge them as a list.
[[maybe_unused]] bool archive_signature(const unsigned char* data, std::size_t size) {
  const auto at = [&](std::size_t offset, const char* magic, std::size_t n) {
    return size >= offset + n && std::memcmp(data + offset, magic, n) == 0;
  };
  return at(0, "PK\x03\x04", 4) || at(0, "PK\x05\x06", 4) || is_7zip(data, size) ||
         at(0, "Rar!\x1A\x07", 6) || at(2, "-lh", 3) || at(257, "ustar", 5) || compressed(data, size);
}

// The first line of a document's first bytes, without its line end.
void first_line_of(const unsigned char* data, std::size_t size, bool whole, std::string* line,
                   bool* complete) {
  if (const void* eof = std::memchr(data, 0x1A, size)) {
    size = static_cast<std::size_t>(static_cast<const unsigned char*>(eof) - data);
    whole = true;
  }
  const void* lf = std::memchr(data, '\n', size);
  const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - data) : size;
  line->assign(reinterpret_cast<const char*>(data), end);
  if (!line->empty() && line->back() == '\r' && (lf != nullptr || whole)) line->pop_back();
  *complete = lf != nullptr || whole;
}

}  // namespace

struct tamrel_input {
  Input in;
  bool regular = false;  // as opened, before any spooling
  int flags = 0;
  std::string error;
  bool started = false;
  bool finished = false;
  bool is_archive = false;
  std::string format = "plain";
  // What to say of the current member when it is an archive that cannot be read here.
  const char* member_unreadable_archive = nullptr;
  std::size_t index = 0;
  std::string name;
  std::string first_line;
  std::string unreadable;  // why the current member cannot be read, with TAMREL_INPUT_GO_ON

  // The current document's first bytes, read to classify it and handed
  // out again before the rest (archive members; a plain operand keeps its
  // first bytes in the input's own buffer).
  std::vector<unsigned char> prefix;
  std::size_t prefix_at = 0;
  bool readable = true;
  std::uint64_t member_total = 0;
  std::uint64_t unpacked = 0;

#if TAMREL_HAVE_LIBARCHIVE
  archive* outer = nullptr;
  archive* nested = nullptr;
  // A member of no stated size (a ZIP entry with a data descriptor) not
  // read to its end: libarchive would unpack the rest to find the next
  // header, unseen by the limits, so it is unpacked here and counted.
  bool member_open = false;
  std::string open_member;
  // The same for the outer member a nested archive is read from: its rest
  // is the outer reader's to unpack once the nested archive is left.
  bool carrier_open = false;
  std::string open_carrier;
  void leave_nested() {
    tamrel::archive::lib().archive_read_free(nested);
    nested = nullptr;
    member_open = carrier_open;
    open_member = open_carrier;
    carrier_open = false;
    // What the nested reader took of the carrier went by unseen here: its
    // rest is held to the member limit on its own (the budget saw it all).
    member_total = 0;
  }
  std::string carrier;  // the outer member a nested archive is read from
  std::vector<unsigned char> carrier_prefix;
  std::size_t carrier_at = 0;
  bool carrier_pulled = false;  // the nested reader read past the prefix
  bool nested_raw = false;
  bool outer_raw = false;
  // Until libarchive asks past the operand's first buffer, it is served
  // from there without consuming it: a binary file that is no archive can
  // then still be read as a list, even from a pipe.
  bool probing = true;
  std::size_t probe_served = 0;
  unsigned char io[64 * 1024];
  // What a nested archive is handed of the outer member: apart from io,
  // which the outer reader may still be reading from when it is asked.
  unsigned char carried[64 * 1024];
#endif

  ~tamrel_input() { close_archives(); }
  void close_archives();
  int first(tamrel_document* document);
  int next_member(tamrel_document* document);
  int cannot_read(tamrel_document* document, const std::string& member, const std::string& why);
  std::string member_of(const std::string& own) const;
  long read(unsigned char* buffer, std::size_t capacity);
  int fail(std::string why) {
    error = std::move(why);
    return -1;
  }
  tamrel_classifier classify = nullptr;
  int kind_of(const unsigned char* data, std::size_t size, bool whole) const {
    return classify != nullptr ? classify(data, size, whole ? 1 : 0) : 0;
  }
  void describe_document(tamrel_document* document, int kind, const char* member) {
    document->unreadable = nullptr;
    document->member = member;
    document->kind = kind;
    document->first_line = first_line.c_str();
    document->first_line_length = first_line.size();
    document->index = index++;
  }
};

#if TAMREL_HAVE_LIBARCHIVE

namespace {

using tamrel::archive::lib;

// Why opening a failed, "" when libarchive did not say; and whether that
// was only that no format took the bytes (they may be a list after all).
std::string open_failure(archive* a) {
  const char* why = lib().archive_error_string(a);
  std::string said = why != nullptr ? why : "";
  // Some of libarchive's messages end in a line end of their own.
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  return said;
}
bool unrecognized(const std::string& why) { return why.find("Unrecognized archive format") != std::string::npos; }

std::string with_reason(const char* what, const std::string& why) {
  return why.empty() ? std::string(what) : what + (": " + why);
}

std::string archive_failure(archive* a, const char* what) { return with_reason(what, open_failure(a)); }

la_ssize_t read_operand(archive*, void* context, const void** buffer) {
  auto* s = static_cast<tamrel_input*>(context);
  if (s->probing) {
    const unsigned char* data;
    std::size_t size;
    if (const int e = s->in.peek(Input::kBufferSize, &data, &size); e != 0) {
      s->error = describe(e);
      return -1;
    }
    if (s->probe_served < size) {
      *buffer = data + s->probe_served;
      const std::size_t n = size - s->probe_served;
      s->probe_served = size;
      return static_cast<la_ssize_t>(n);
    }
    // All of it fitted the first buffer: its end comes without consuming
    // anything, and a binary list that is no archive can still be read.
    if (size < Input::kBufferSize) return 0;
    s->probing = false;
    if (const int e = s->in.skip(size); e != 0) {
      s->error = describe(e);
      return -1;
    }
  }
  const long n = s->in.read(s->io, sizeof s->io);
  if (n < 0) {
    s->error = describe(errno);
    return -1;
  }
  *buffer = s->io;
  return n;
}

la_int64_t seek_operand(archive*, void* context, la_int64_t offset, int whence) {
  auto* s = static_cast<tamrel_input*>(context);
  s->probing = false;
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<std::int64_t>(s->in.position());
  if (whence == SEEK_END) base = static_cast<std::int64_t>(s->in.size());
  const std::int64_t target = base + offset;
  if (target < 0 || s->in.seek(static_cast<std::uint64_t>(target)) != 0) return ARCHIVE_FATAL;
  return target;
}

la_int64_t skip_operand(archive*, void* context, la_int64_t request) {
  auto* s = static_cast<tamrel_input*>(context);
  if (!s->in.rewindable() || request <= 0) return 0;
  s->probing = false;
  const std::uint64_t left = s->in.size() - std::min(s->in.size(), s->in.position());
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(request), left);
  if (s->in.skip(n) != 0) return ARCHIVE_FATAL;
  return static_cast<la_int64_t>(n);
}

// A nested archive reads the outer member that carries it.
la_ssize_t read_carrier(archive*, void* context, const void** buffer) {
  auto* s = static_cast<tamrel_input*>(context);
  if (s->carrier_at < s->carrier_prefix.size()) {
    *buffer = s->carrier_prefix.data() + s->carrier_at;
    const std::size_t n = s->carrier_prefix.size() - s->carrier_at;
    s->carrier_at = s->carrier_prefix.size();
    return static_cast<la_ssize_t>(n);
  }
  s->carrier_pulled = true;
  const la_ssize_t n = lib().archive_read_data(s->outer, s->carried, sizeof s->carried);
  if (n < 0) {
    s->error = archive_failure(s->outer, "damaged archive");
    return -1;
  }
  s->unpacked += static_cast<std::uint64_t>(n);
  if (s->unpacked > kBudget) {
    s->error = "the archive unpacks to more than 2 GiB in all";
    return -1;
  }
  *buffer = s->carried;
  return n;
}

using Support = int (*)(archive*);

// The decompressors libarchive has built in. For one it lacks, it would
// start an external program found on the PATH when a file asks for it:
// not something a file from the network should be able to make happen.
// Asked once, on a reader of its own: ARCHIVE_WARN means "external".
const std::vector<Support>& built_in_filters() {
  static const std::vector<Support> filters = [] {
    const auto& l = lib();
    std::vector<Support> found;
    for (Support support : {l.archive_read_support_filter_gzip, l.archive_read_support_filter_bzip2,
                            l.archive_read_support_filter_xz, l.archive_read_support_filter_lzma,
                            l.archive_read_support_filter_zstd, l.archive_read_support_filter_lzip,
                            l.archive_read_support_filter_compress, l.archive_read_support_filter_lz4}) {
      archive* probe = l.archive_read_new();
      if (probe == nullptr) continue;
      if (support(probe) == ARCHIVE_OK) found.push_back(support);
      l.archive_read_free(probe);
    }
    return found;
  }();
  return filters;
}

// What libarchive makes of an archive's first bytes, read from them alone.
struct FirstLook {
  bool claimed = false;  // some format took them, or knew them but found them damaged
  bool tar = false;      // and the first member's header is a tar's
  // The tar reader took them and met its end mark at once, a block of
  // zeros: a tar with nothing in it, or any file that opens with zeros. No
  // tar is read from them; what follows the zeros decides.
  bool zeros = false;
};

// A reader for every format, or, for what a first look found a tar, for
// tar alone: libarchive (3.6) takes a tar cut inside a member's header for
// one that ends cleanly once another format's probe has looked past a
// short stream's end, and the members from there on would vanish without
// a word. For zeros, every format but tar.
archive* new_reader(bool raw, const FirstLook* look = nullptr) {
  archive* a = lib().archive_read_new();
  if (a == nullptr) return nullptr;
  for (Support support : built_in_filters()) support(a);
  const auto& l = lib();
  if (look != nullptr && look->tar) {
    l.archive_read_support_format_tar(a);
    return a;
  }
  const bool tar = look == nullptr || !look->zeros;
  // Every archive format libarchive reads, ZIP through its streaming
  // reader: the seeking one keeps the whole central directory in memory,
  // which grows with the member count (50 MB for 300,000 members). Not
  // XAR: nodelists never travel in it, and its XML reader leaks at exit.
  for (auto support : {l.archive_read_support_format_7zip, l.archive_read_support_format_cab,
                       l.archive_read_support_format_cpio, l.archive_read_support_format_iso9660,
                       l.archive_read_support_format_lha, l.archive_read_support_format_rar,
                       l.archive_read_support_format_rar5, l.archive_read_support_format_zip_streamable})
    support(a);
  if (tar) l.archive_read_support_format_tar(a);
  if (raw) l.archive_read_support_format_raw(a);
  return a;
}

FirstLook first_look(const unsigned char* data, std::size_t size, bool raw) {
  struct Peek {
    const unsigned char* data;
    std::size_t size;
    bool served;
  } peek{data, size, false};
  FirstLook look;
  archive* a = new_reader(raw);
  if (a == nullptr) return {true, false};
  lib().archive_read_set_read_callback(a, [](archive*, void* context, const void** buffer) -> la_ssize_t {
    auto* p = static_cast<Peek*>(context);
    if (p->served) return 0;
    p->served = true;
    *buffer = p->data;
    return static_cast<la_ssize_t>(p->size);
  });
  lib().archive_read_set_callback_data(a, &peek);
  if (lib().archive_read_open1(a) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    const int r = lib().archive_read_next_header(a, &entry);
    const bool tar = (lib().archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
    look.tar = (r == ARCHIVE_OK || r == ARCHIVE_WARN) && tar;
    // A tar's first header carries a checksum; the end of a tar without
    // one member is only zeros, and so is the opening of many a file.
    look.zeros = r == ARCHIVE_EOF && tar;
    look.claimed = !look.zeros;
  } else {
    look.claimed = !unrecognized(open_failure(a));
  }
  lib().archive_read_free(a);
  return look;
}

const char* format_name(archive* a) {
  switch (lib().archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP: return "ZIP";
    case ARCHIVE_FORMAT_7ZIP: return "7-Zip";
    case ARCHIVE_FORMAT_RAR:
    case ARCHIVE_FORMAT_RAR_V5: return "RAR";
    case ARCHIVE_FORMAT_LHA: return "LHA";
    case ARCHIVE_FORMAT_TAR: return "tar";
    case ARCHIVE_FORMAT_CAB: return "CAB";
    case ARCHIVE_FORMAT_RAW:
      switch (lib().archive_filter_code(a, 0)) {
        case ARCHIVE_FILTER_GZIP: return "gzip";
        case ARCHIVE_FILTER_BZIP2: return "bzip2";
        case ARCHIVE_FILTER_XZ: return "xz";
        case ARCHIVE_FILTER_ZSTD: return "zstd";
        default: return "compressed";
      }
    default: {
      const char* name = lib().archive_format_name(a);
      return name ? name : "archive";
    }
  }
}

// Why a member cannot be read, before its bytes are: empty when it can.
std::string refusal(archive_entry* entry) {
  if (lib().archive_entry_is_encrypted(entry)) return "is encrypted";
  if (lib().archive_entry_size_is_set(entry) &&
      static_cast<std::uint64_t>(lib().archive_entry_size(entry)) > kMaxMemberSize)
    return "claims a size of " + std::to_string(lib().archive_entry_size(entry)) + " bytes, more than any nodelist";
  return {};
}

}  // namespace

// A member that cannot be read, handed over as such when the caller walks
// on, or the operand's failure naming it. A nested archive that failed is
// left: the walk goes on with the outer archive's next member.
int tamrel_input::cannot_read(tamrel_document* document, const std::string& member, const std::string& why) {
  if (nested != nullptr) leave_nested();
  if ((flags & TAMREL_INPUT_GO_ON) == 0) return fail(member + ": " + why);
  name = member;
  unreadable = why;
  first_line.clear();
  prefix.clear();
  prefix_at = 0;
  readable = false;
  describe_document(document, 0, name.c_str());
  document->first_line_complete = 1;
  document->unreadable = unreadable.c_str();
  return 1;
}

std::string tamrel_input::member_of(const std::string& own) const {
  if (nested == nullptr) return own;
  return nested_raw ? carrier : carrier + ":" + own;
}

void tamrel_input::close_archives() {
  if (nested != nullptr) lib().archive_read_free(nested);
  if (outer != nullptr) lib().archive_read_free(outer);
  nested = outer = nullptr;
}

long tamrel_input::read(unsigned char* buffer, std::size_t capacity) {
  if (!is_archive) {
    const long n = in.read(buffer, capacity);
    if (n < 0) error = describe(errno);
    return n;
  }
  if (prefix_at < prefix.size()) {
    const std::size_t n = std::min(capacity, prefix.size() - prefix_at);
    std::memcpy(buffer, prefix.data() + prefix_at, n);
    prefix_at += n;
    return static_cast<long>(n);
  }
  if (!readable) {
    error = "the member cannot be read again";
    return -1;
  }
  archive* a = nested != nullptr ? nested : outer;
  if (a == nullptr) return 0;
  const la_ssize_t n = lib().archive_read_data(a, buffer, capacity);
  if (n < 0) {
    if (error.empty()) error = archive_failure(a, "damaged archive");
    return -1;
  }
  if (n == 0) member_open = false;
  member_total += static_cast<std::uint64_t>(n);
  unpacked += static_cast<std::uint64_t>(n);
  if (member_total > kMaxMemberSize) {
    error = "a member unpacks to more than any nodelist (1 GiB)";
    return -1;
  }
  if (unpacked > kBudget) {
    error = "the archive unpacks to more than 2 GiB in all";
    return -1;
  }
  return static_cast<long>(n);
}

int tamrel_input::next_member(tamrel_document* document) {
  for (;;) {
    archive* a = nested != nullptr ? nested : outer;
    archive_entry* entry = nullptr;
    error.clear();
    if (member_open) {
      member_open = false;
      // Damage found here is the next header's to report.
      unsigned char rest[16384];
      for (la_ssize_t n; (n = lib().archive_read_data(a, rest, sizeof rest)) > 0;) {
        member_total += static_cast<std::uint64_t>(n);
        unpacked += static_cast<std::uint64_t>(n);
        if (member_total > kMaxMemberSize)
          return fail("member " + open_member + " unpacks to more than any nodelist (1 GiB)");
        if (unpacked > kBudget) return fail("the archive unpacks to more than 2 GiB in all");
      }
    }
    const int r = lib().archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) {
      if (nested != nullptr) {
        leave_nested();
        continue;
      }
      if (index == 0) return fail("the archive is empty");
      finished = true;
      return 0;
    }
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      // An archive inside is a member of the outer one: its damage is that
      // member's, unless the outer archive failed under it.
      if (nested != nullptr && error.empty())
        return cannot_read(document, carrier, archive_failure(a, "damaged archive"));
      const std::string why = error.empty() ? archive_failure(a, "damaged archive") : error;
      return fail(nested != nullptr ? carrier + ": " + why : why);
    }
    if (index == 0 && nested == nullptr) {
      format = format_name(a);
      outer_raw = (lib().archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW;
    }
    if (lib().archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* utf8 = lib().archive_entry_pathname_utf8(entry);
    const char* native = utf8 ? utf8 : lib().archive_entry_pathname(entry);
    const std::string own = native ? native : "?";
    if (std::string why = refusal(entry); !why.empty()) {
      if ((flags & TAMREL_INPUT_GO_ON) != 0) return cannot_read(document, member_of(own), "the member " + why);
      return fail("member " + own + " " + why);
    }
    const std::string member_name = member_of(own);

    // The member's first bytes: enough to classify it.
    member_total = 0;
    prefix.resize(kPrefix);
    std::size_t held = 0;
    bool whole = false;
    while (held < kPrefix) {
      const la_ssize_t n = lib().archive_read_data(a, prefix.data() + held, kPrefix - held);
      if (n < 0) {
        if (nested != nullptr && error.empty())
          return cannot_read(document, carrier, archive_failure(a, "damaged archive"));
        if ((flags & TAMREL_INPUT_GO_ON) != 0 && error.empty())
          return cannot_read(document, member_name, archive_failure(a, "damaged archive"));
        return fail(error.empty() ? archive_failure(a, "damaged archive") : error);
      }
      if (n == 0) {
        whole = true;
        break;
      }
      held += static_cast<std::size_t>(n);
      unpacked += static_cast<std::uint64_t>(n);
      if (unpacked > kBudget) return fail("the archive unpacks to more than 2 GiB in all");
      // Two line ends are all the classification needs.
      const unsigned char* lf = static_cast<const unsigned char*>(std::memchr(prefix.data(), '\n', held));
      if (lf != nullptr && held >= kSniff &&
          std::memchr(lf + 1, '\n', held - static_cast<std::size_t>(lf + 1 - prefix.data())) != nullptr)
        break;
    }
    prefix.resize(held);
    prefix_at = 0;
    member_total = held;
    readable = true;
    member_open = !whole && !lib().archive_entry_size_is_set(entry);
    open_member = own;

    // An archive inside the archive (an infopack carrying the packed list)
    // is walked too, one level deep.
    const bool binary = nested == nullptr && looks_binary(prefix.data(), prefix.size());
    member_unreadable_archive = binary ? unreadable_archive(prefix.data(), prefix.size()) : nullptr;
    const bool raw = binary && compressed(prefix.data(), prefix.size());
    const FirstLook look = binary ? first_look(prefix.data(), prefix.size(), raw) : FirstLook{};
    if (binary && (raw || !look.zeros)) {
      if (is_7zip(prefix.data(), prefix.size()))
        return cannot_read(document, member_name,
                           "a 7-Zip archive inside an archive, which cannot be read here; unpack it first");
      archive* inner = new_reader(raw, &look);
      if (inner == nullptr) return fail(describe(ENOMEM));
      carrier_prefix.swap(prefix);
      carrier_at = 0;
      carrier_pulled = false;
      carrier = member_name;
      lib().archive_read_set_read_callback(inner, read_carrier);
      lib().archive_read_set_callback_data(inner, this);
      if (lib().archive_read_open1(inner) == ARCHIVE_OK) {
        nested = inner;
        // The nested reader reads the member from now on.
        carrier_open = member_open;
        open_carrier = open_member;
        member_open = false;
        nested_raw = raw && (lib().archive_format(inner) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW;
        continue;
      }
      const std::string damage = open_failure(inner);
      lib().archive_read_free(inner);
      // Not an archive after all; what the attempt read is gone, and a
      // binary member is neither a list nor a diff anyway.
      if (!error.empty()) return -1;
      if ((flags & TAMREL_INPUT_GO_ON) != 0 && !unrecognized(damage))
        return cannot_read(document, member_name, with_reason("damaged archive", damage));
      prefix.swap(carrier_prefix);
      readable = !carrier_pulled;
    }

    bool complete = false;
    first_line_of(prefix.data(), prefix.size(), whole, &first_line, &complete);
    name = member_name;
    const char* shown = name.c_str();
    if (nested == nullptr && outer_raw) shown = nullptr;  // a compressed single file
    describe_document(document, kind_of(prefix.data(), prefix.size(), whole), shown);
    document->first_line_complete = complete ? 1 : 0;
    return 1;
  }
}

#else

void tamrel_input::close_archives() {}

long tamrel_input::read(unsigned char* buffer, std::size_t capacity) {
  const long n = in.read(buffer, capacity);
  if (n < 0) error = describe(errno);
  return n;
}

int tamrel_input::next_member(tamrel_document*) { return 0; }

#endif

int tamrel_input::first(tamrel_document* document) {
  const unsigned char* data;
  std::size_t size;
  if (const int e = in.peek(Input::kBufferSize, &data, &size); e != 0) return fail(describe(e));
  if (looks_binary(data, size)) {
    if (const char* why = unreadable_archive(data, size)) return fail(why);
#if TAMREL_HAVE_LIBARCHIVE
    if (!lib().loaded) return fail(tamrel::archive::why_not_loaded());
    // One look at the first bytes, before anything is kept to be read
    // twice: binary bytes that no format claims (/dev/zero, say) are then
    // refused at once, not after 2 GiB were kept. A format whose reader
    // wants more than the first bytes to open counts as an archive.
    const bool raw = compressed(data, size);
    const FirstLook look = first_look(data, size, raw);
    // Zeros alone are no archive: what follows them decides what the file is.
    if (raw || !look.zeros) {
      if (((flags & TAMREL_INPUT_REREAD) != 0 || is_7zip(data, size)) && !in.rewindable() &&
          (raw || look.claimed)) {
        if (const int e = in.spool(kBudget); e != 0)
          return fail(e == EFBIG ? "more than 2 GiB arrived; refused" : "cannot keep it to read twice: " + describe(e));
        if (const int e = in.peek(Input::kBufferSize, &data, &size); e != 0) return fail(describe(e));
      }
      outer = new_reader(raw, &look);
      if (outer == nullptr) return fail(describe(ENOMEM));
      probing = !in.rewindable();
      probe_served = 0;
      lib().archive_read_set_read_callback(outer, read_operand);
      if (in.rewindable()) {
        lib().archive_read_set_seek_callback(outer, seek_operand);
        lib().archive_read_set_skip_callback(outer, skip_operand);
      }
      lib().archive_read_set_callback_data(outer, this);
      if (lib().archive_read_open1(outer) == ARCHIVE_OK) {
        is_archive = true;
        return next_member(document);
      }
      if (!error.empty()) return -1;  // the operand itself could not be read
      // A compressed stream or an archive libarchive knows, but damaged or cut
      // short: say so, rather than judge its bytes as a list.
      const std::string damage = open_failure(outer);
      close_archives();
      if (raw || !unrecognized(damage))
        return fail(with_reason("damaged archive", damage));
      // No archive: a list with a stray control character, say. Read it as
      // it is, if what libarchive looked at can still be had.
      if (in.rewindable()) {
        if (const int e = in.rewind(); e != 0) return fail(describe(e));
      } else if (!probing) {
        return fail("neither a nodelist nor an archive that can be read here");
      }
      if (const int e = in.peek(Input::kBufferSize, &data, &size); e != 0) return fail(describe(e));
    }
#else
    if (archive_signature(data, size))
      return fail("looks like an archive, and archives are not supported in this build");
#endif
  }
  bool complete = false;
  const bool whole = size < Input::kBufferSize;
  first_line_of(data, size, whole, &first_line, &complete);
  describe_document(document, kind_of(data, size, whole), nullptr);
  document->first_line_complete = complete ? 1 : 0;
  return 1;
}

extern "C" {

int tamrel_input_open(const char* path, int flags, tamrel_classifier classify, tamrel_input** input) {
  if (path == nullptr || input == nullptr) return EINVAL;
  auto* s = new (std::nothrow) tamrel_input;
  if (s == nullptr) return ENOMEM;
  if (const int e = s->in.open(path, (flags & TAMREL_INPUT_REGULAR_ONLY) != 0); e != 0) {
    delete s;
    return e;
  }
  s->flags = flags;
  s->classify = classify;
  s->regular = s->in.rewindable();
  *input = s;
  return 0;
}

int tamrel_input_next(tamrel_input* s, tamrel_document* document) {
  if (s == nullptr || document == nullptr) return -1;
  s->error.clear();
  if (s->finished) return 0;
  if (!s->started) {
    s->started = true;
    const int r = s->first(document);
    if (r != 1 || !s->is_archive) s->finished = true;
    return r;
  }
  const int r = s->next_member(document);
  if (r != 1) s->finished = true;
  return r;
}

long tamrel_input_read(tamrel_input* s, void* buffer, std::size_t capacity) {
  if (s == nullptr || buffer == nullptr) return -1;
  return s->read(static_cast<unsigned char*>(buffer), capacity);
}

int tamrel_input_peek(tamrel_input* s, const unsigned char** data, std::size_t* size) {
  if (s == nullptr || data == nullptr || size == nullptr) return -1;
  if (s->is_archive) {
    *data = s->prefix.data() + s->prefix_at;
    *size = s->prefix.size() - s->prefix_at;
    return 0;
  }
  if (const int e = s->in.peek(Input::kBufferSize, data, size); e != 0) return s->fail(describe(e));
  return 0;
}

int tamrel_input_pump(tamrel_input* s, int (*consume)(void*, const unsigned char*, std::size_t),
                      void* context) {
  if (s == nullptr || consume == nullptr) return -1;
  if (!s->is_archive) {
    struct Adapter {
      int (*consume)(void*, const unsigned char*, std::size_t);
      void* context;
      static bool call(void* self, const unsigned char* data, std::size_t size) {
        auto* a = static_cast<Adapter*>(self);
        return a->consume(a->context, data, size) != 0;
      }
    } adapter{consume, context};
    if (!s->in.pump({Adapter::call, &adapter})) {
      s->error = describe(errno);
      return -1;
    }
    return 0;
  }
  std::vector<unsigned char> buffer(Input::kBufferSize);
  for (;;) {
    const long n = s->read(buffer.data(), buffer.size());
    if (n < 0) return -1;
    if (n == 0 || consume(context, buffer.data(), static_cast<std::size_t>(n)) == 0) return 0;
  }
}

int tamrel_input_restart(tamrel_input* s) {
  if (s == nullptr) return -1;
  if (!s->in.rewindable()) return s->fail("cannot be read twice");
  s->close_archives();
  if (const int e = s->in.rewind(); e != 0) {
    // Its archives are gone: nothing more is read of it.
    s->finished = true;
    return s->fail(describe(e));
  }
  // What the operand is stays known: the same bytes will say the same.
  s->started = s->finished = false;
  s->index = 0;
  s->unpacked = 0;
  s->member_total = 0;
  s->prefix.clear();
  s->prefix_at = 0;
  s->readable = true;
  s->member_unreadable_archive = nullptr;
  s->error.clear();
#if TAMREL_HAVE_LIBARCHIVE
  // A walk that stopped inside a member of no stated size (a read that
  // failed) left it open; the new reader has no member to finish yet, and
  // asked to, it would fail before the first header.
  s->member_open = s->carrier_open = false;
#endif
  return 0;
}

int tamrel_input_is_archive(const tamrel_input* s) { return s != nullptr && s->is_archive ? 1 : 0; }
const char* tamrel_input_format(const tamrel_input* s) { return s != nullptr ? s->format.c_str() : ""; }
const char* tamrel_input_member_unreadable_archive(const tamrel_input* s) {
  return s != nullptr ? s->member_unreadable_archive : nullptr;
}
const char* tamrel_input_error(const tamrel_input* s) { return s != nullptr ? s->error.c_str() : ""; }
int tamrel_input_is_regular(const tamrel_input* s) { return s != nullptr && s->regular ? 1 : 0; }
void tamrel_input_close(tamrel_input* s) { delete s; }

}  // extern "C"

extern "C" int tamrel_input_seek_document(tamrel_input* input, std::size_t index, tamrel_document* document) {
  if (input == nullptr || document == nullptr) return -1;
  for (;;) {
    const int r = tamrel_input_next(input, document);
    if (r <= 0) return r;
    if (document->index == index) return 1;
  }
}
