#include "archive/zip_writer.h"

#include <utility>

#if TAMREL_HAVE_MINIZIP
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#if !TAMREL_MINIZIP_STATIC
#include "platform/shared_library.h"
#endif
#endif

namespace tamrel::archive {

#if TAMREL_HAVE_MINIZIP
namespace {

// minizip writes the container; the deflating is done here, in parts, so
// that a list of megabytes is packed on every processor at once. Like
// libarchive, minizip and zlib are loaded when the first archive is made,
// where they are not linked in (the Windows build links them).
#define TAMREL_ZIP_FUNCTIONS(X)                                                                  \
  X(deflateInit2_) X(deflateSetDictionary) X(deflate) X(deflateReset) X(deflateEnd) X(crc32)    \
  X(zipOpen2_64) X(zipOpenNewFileInZip4_64) X(zipWriteInFileInZip) X(zipCloseFileInZipRaw64)     \
  X(zipClose)

struct Zip {
#define TAMREL_DECLARE(name) decltype(&::name) name = nullptr;
  TAMREL_ZIP_FUNCTIONS(TAMREL_DECLARE)
#undef TAMREL_DECLARE
  // Named apart: where zlib is built for large files, zlib.h makes
  // crc32_combine a macro for crc32_combine64. The parts are far below
  // 2 GiB, which either takes.
  uLong (*crc32_combine)(uLong, uLong, long) = nullptr;
  bool loaded = false;
};

#if TAMREL_MINIZIP_STATIC

struct Table : Zip {
  Table() {
#define TAMREL_TAKE(name) name = &::name;
    TAMREL_ZIP_FUNCTIONS(TAMREL_TAKE)
#undef TAMREL_TAKE
    crc32_combine = [](uLong a, uLong b, long size) { return ::crc32_combine(a, b, size); };
    loaded = true;
  }
  std::string error() const { return ""; }
};

#else

#ifndef TAMREL_MINIZIP_SONAME
#error "TAMREL_MINIZIP_SONAME must come from the build"
#endif

struct Table : Zip {
  // minizip brings zlib, where the lookups find its functions too.
  Table() : library(TAMREL_MINIZIP_SONAME) {
    if (!library.opened()) return;
    loaded = true;
#define TAMREL_RESOLVE(name) loaded = library.find(#name, &name) && loaded;
    TAMREL_ZIP_FUNCTIONS(TAMREL_RESOLVE)
#undef TAMREL_RESOLVE
    loaded = library.find("crc32_combine", &crc32_combine) && loaded;
  }
  std::string error() const { return "cannot write ZIP archives: " + library.error(); }
  platform::SharedLibrary library;
};

#endif

const Table& zip() {
  static const Table loaded;
  return loaded;
}

// 2000-01-01 00:00:00 as MS-DOS writes a date and time: a member's time
// says nothing about the list, and a fixed one makes the same diff the
// same archive. Written as it stands, never through a time zone.
constexpr uLong kStamp = ((2000u - 1980u) << 25) | (1u << 21) | (1u << 16);
// Made on Unix (3), by version 2.0 of the format: the mode below is read
// as Unix permissions.
constexpr uLong kMadeBy = (3u << 8) | 20u;
constexpr uLong kRegularFile = 0100644u;

// Parts of this size deflate apart, each primed with the 32 KiB before it,
// so that the stream is what one deflate would make, give or take a few
// bytes at each seam; and fixed, so that the archive does not depend on
// the number of processors.
constexpr std::size_t kPart = std::size_t{256} << 10;
constexpr std::size_t kWindow = std::size_t{32} << 10;
constexpr unsigned kMostWorkers = 8;
// What a member, and its data deflated, may come to without ZIP64 fields
// (minus a margin for the headers around them).
constexpr std::size_t kMostBytes = 0xFFFFFFFFu - 65536;

// Room for a part deflated: at worst deflate stores it, 5 bytes a block
// of 16 KiB or more, and the flush ending it adds an empty block.
constexpr std::size_t kPartRoom = kPart + kPart / 8 + 64;

struct Part {
  unsigned char* data = nullptr;  // in the job's one block of output
  std::size_t size = 0;
  uLong crc = 0;
  bool ok = false;
};

struct Job {
  const unsigned char* bytes;
  std::size_t size;
  int level;
  Part* parts;
  std::size_t count;
  std::atomic<std::size_t> next{0};
};

// Deflates part i with s, made for it or reset since its last part. The
// parts before the last end in a sync flush (on a byte boundary, the block
// not final), so that they join into one stream; the last finishes it.
bool deflate_part(const Job& job, std::size_t i, z_stream* s, Part* part) {
  const Zip& z = zip();
  const std::size_t begin = i * kPart;
  const std::size_t end = std::min(job.size, begin + kPart);
  part->crc = z.crc32(0, job.bytes + begin, static_cast<uInt>(end - begin));
  if (begin > 0) {
    const std::size_t from = begin > kWindow ? begin - kWindow : 0;
    if (z.deflateSetDictionary(s, job.bytes + from, static_cast<uInt>(begin - from)) != Z_OK) return false;
  }
  const int flush = end == job.size ? Z_FINISH : Z_SYNC_FLUSH;
  s->next_in = const_cast<unsigned char*>(job.bytes + begin);
  s->avail_in = static_cast<uInt>(end - begin);
  s->next_out = part->data;
  s->avail_out = static_cast<uInt>(kPartRoom);
  const int r = z.deflate(s, flush);
  part->size = kPartRoom - s->avail_out;
  return flush == Z_FINISH ? r == Z_STREAM_END : r == Z_OK && s->avail_in == 0 && s->avail_out > 0;
}

// One stream for all the parts a thread takes: reset between them rather
// than made anew, its quarter of a megabyte of state is had once. A thread
// that cannot have one takes no part, and leaves them to the others.
void work_on(void* context) {
  auto* job = static_cast<Job*>(context);
  const Zip& z = zip();
  z_stream s{};
  if (z.deflateInit2_(&s, job->level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                      static_cast<int>(sizeof s)) != Z_OK)
    return;
  for (bool first = true;; first = false) {
    const std::size_t i = job->next.fetch_add(1, std::memory_order_relaxed);
    if (i >= job->count) break;
    job->parts[i].ok = (first || z.deflateReset(&s) == Z_OK) && deflate_part(*job, i, &s, &job->parts[i]);
  }
  z.deflateEnd(&s);
}

// minizip writes through these into memory; it seeks back to fill in a
// member's header once its data is written.
struct Sink {
  std::string* bytes;
  std::size_t at = 0;
};

voidpf open_sink(voidpf sink, const void*, int) { return sink; }
uLong read_sink(voidpf, voidpf, void*, uLong) { return 0; }
uLong write_sink(voidpf sink, voidpf, const void* data, uLong size) {
  auto* s = static_cast<Sink*>(sink);
  if (s->at > s->bytes->size()) s->bytes->resize(s->at);
  const std::size_t over = std::min<std::size_t>(size, s->bytes->size() - s->at);
  s->bytes->replace(s->at, over, static_cast<const char*>(data), size);
  s->at += size;
  return size;
}
ZPOS64_T tell_sink(voidpf sink, voidpf) { return static_cast<Sink*>(sink)->at; }
long seek_sink(voidpf sink, voidpf, ZPOS64_T offset, int origin) {
  auto* s = static_cast<Sink*>(sink);
  const std::size_t base =
      origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? s->at : s->bytes->size();
  s->at = base + static_cast<std::size_t>(offset);
  return 0;
}
int close_sink(voidpf, voidpf) { return 0; }
// Memory never fails a write: running out of it ends the process.
int error_sink(voidpf, voidpf) { return 0; }

std::string pack(const std::string& name, const std::string& bytes, int level, unsigned workers,
                 std::string* archive) {
  archive->clear();
  const Table& z = zip();
  if (!z.loaded) return z.error();

  // The deflating: this thread and up to workers - 1 more take parts in turn.
  Job job{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), level, nullptr,
          std::max<std::size_t>(1, (bytes.size() + kPart - 1) / kPart)};
  // minizip writes the ZIP64 fields a larger member needs only where its
  // data, not what it deflates to, passes 4 GiB: an archive it would get
  // wrong is refused. No nodelist comes near.
  if (bytes.size() > kMostBytes) return "too big for a ZIP archive (more than 4 GiB)";
  std::unique_ptr<Part[]> parts(new Part[job.count]);
  job.parts = parts.get();
  // One block for every part's output, of which only what is written is
  // ever backed by memory.
  unsigned char* const output = static_cast<unsigned char*>(std::malloc(job.count * kPartRoom));
  if (output == nullptr) return "out of memory";
  const std::unique_ptr<unsigned char, decltype(&std::free)> output_owner(output, &std::free);
  for (std::size_t i = 0; i < job.count; ++i) parts[i].data = output + i * kPartRoom;
  if (workers == 0) workers = platform::processors();
  workers = static_cast<unsigned>(std::min<std::size_t>({workers, kMostWorkers, job.count}));
  {
    platform::Thread helpers[kMostWorkers - 1];
    for (unsigned i = 0; i + 1 < workers; ++i)
      if (helpers[i].start(work_on, &job) != 0) break;  // the others take its share
    work_on(&job);
  }
  uLong crc = parts[0].crc;
  for (std::size_t i = 0; i < job.count; ++i) {
    // Each part ran on a thread that could have a stream, or on this one.
    if (!parts[i].ok) return "cannot deflate the member (out of memory?)";
    if (i > 0) crc = z.crc32_combine(crc, parts[i].crc, static_cast<long>(std::min(kPart, bytes.size() - i * kPart)));
  }

  // The container: the deflated parts and less than a kilobyte around them.
  std::size_t deflated = 0;
  for (std::size_t i = 0; i < job.count; ++i) deflated += parts[i].size;
  if (deflated > kMostBytes) return "too big for a ZIP archive (more than 4 GiB)";
  archive->reserve(deflated + 2 * name.size() + 1024);
  Sink sink{archive};
  zlib_filefunc64_def io{};
  io.zopen64_file = open_sink;
  io.zread_file = read_sink;
  io.zwrite_file = write_sink;
  io.ztell64_file = tell_sink;
  io.zseek64_file = seek_sink;
  io.zclose_file = close_sink;
  io.zerror_file = error_sink;
  io.opaque = &sink;
  zipFile file = z.zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &io);
  if (file == nullptr) return "cannot start the archive";
  zip_fileinfo info{};
  info.dosDate = kStamp;
  info.external_fa = kRegularFile << 16;
  // Bit 11: the name is UTF-8, said only where it is more than ASCII.
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  bool ok = z.zipOpenNewFileInZip4_64(file, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level,
                                      1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeBy, ascii ? 0 : 0x800,
                                      0) == ZIP_OK;
  for (std::size_t i = 0; ok && i < job.count; ++i)
    ok = z.zipWriteInFileInZip(file, parts[i].data, static_cast<unsigned>(parts[i].size)) == ZIP_OK;
  ok = ok && z.zipCloseFileInZipRaw64(file, bytes.size(), crc) == ZIP_OK;
  ok = z.zipClose(file, nullptr) == ZIP_OK && ok;
  if (!ok) {
    archive->clear();
    return "cannot write the archive";
  }
  return "";
}

}  // namespace

bool can_write_zip() { return true; }

void prepare_zip() { (void)zip(); }

std::string make_zip(const std::string& name, const std::string& bytes, std::string* archive, int level,
                     unsigned workers) {
  return pack(name, bytes, level, workers, archive);
}

void ZipOnThread::work(void* self) {
  auto* z = static_cast<ZipOnThread*>(self);
  z->error_ = pack(z->name_, *z->bytes_, z->level_, 0, &z->archive_);
}

std::string ZipOnThread::start(const std::string& name, const std::string& bytes, int level) {
  std::string earlier;
  finish(&earlier);
  if (!zip().loaded) return error_ = zip().error();
  name_ = name;
  bytes_ = &bytes;
  level_ = level;
  if (thread_.start(work, this) != 0) work(this);
  return "";
}

std::string ZipOnThread::finish(std::string* archive) {
  thread_.join();
  *archive = std::move(archive_);
  archive_.clear();
  return std::exchange(error_, std::string());
}

ZipOnThread::~ZipOnThread() { thread_.join(); }

#else

bool can_write_zip() { return false; }

void prepare_zip() {}

std::string make_zip(const std::string&, const std::string&, std::string*, int, unsigned) {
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
