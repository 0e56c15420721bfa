#include "nodelist/diff.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nodelist/apply.h"
#include "nodelist/diff_script.h"

namespace tamrel::nodelist {
namespace {

constexpr unsigned char kEndOfFile = 0x1A;
// The applier reads at most nine digits of a count; longer runs are split.
constexpr std::uint64_t kMaxCount = 999999999;
// Past this many rounds of one middle-snake search the split is taken where
// the search has got furthest: a script a little longer than the shortest,
// found in bounded time, instead of a quadratic search over lists with
// little in common.
constexpr std::ptrdiff_t kCostLimit = 2048;
// And past this many steps of the whole search (diagonals tried and lines
// matched along them) every part still to do is taken as deleted and added
// whole, after its common ends: lists with next to nothing in common in
// the same order (a list sorted anew, a list of a few distinct lines) cost
// a bounded time, some tenths of a second, instead of growing with the
// square of the edits.
constexpr std::ptrdiff_t kWorkBudget = 50000000;

// A heap array of plain values; the library does without the C++ run-time,
// so no std::vector.
template <class T>
class Array {
 public:
  Array() = default;
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  ~Array() { std::free(data_); }

  // Zeroed by calloc: pages the work never reaches cost nothing.
  bool allocate(std::size_t count) {
    std::free(data_);
    data_ = static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T)));
    size_ = data_ == nullptr ? 0 : count;
    return data_ != nullptr;
  }
  // Zeroed by writing, for a table read before it is written, all over: a
  // fresh page read first maps the shared zero page, and the first write
  // then copies it and flushes the old mapping from every processor the
  // process runs on, stopping any other thread of it (tamrel-make packs
  // the list meanwhile). Written first, each page is one plain fault.
  bool allocate_written(std::size_t count) {
    if (count == 0) count = 1;
    if (count > SIZE_MAX / sizeof(T)) return false;
    std::free(data_);
    size_ = 0;
    data_ = static_cast<T*>(std::malloc(count * sizeof(T)));
    if (data_ == nullptr) return false;
    // Else the compiler makes the two calls one calloc again.
    asm volatile("" : : "r"(data_) : "memory");
    std::memset(static_cast<void*>(data_), 0, count * sizeof(T));
    size_ = count;
    return true;
  }
  bool grow(std::size_t count) {
    auto* grown = static_cast<T*>(std::realloc(data_, count * sizeof(T)));
    if (grown == nullptr) return false;
    data_ = grown;
    size_ = count;
    return true;
  }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

struct Line {
  const unsigned char* data;
  std::size_t size;  // its line end included
  std::uint64_t hash;
};

std::size_t before_end_mark(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const void* mark = std::memchr(data, kEndOfFile, size);
  return mark == nullptr ? size : static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - data);
}

__extension__ typedef unsigned __int128 Wide;

// The high and low halves of the full product, folded: both factors reach
// every bit, and the products of successive words do not wait on each other.
std::uint64_t fold(std::uint64_t x, std::uint64_t y) {
  const Wide r = static_cast<Wide>(x) * y;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

std::uint64_t load64(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// A line's hash, 16 bytes a step. Equal hashes are only a hint: lines are
// compared whole before they share a number, so a collision costs time,
// never a wrong diff.
std::uint64_t hash_line(const unsigned char* p, std::size_t n) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    h = ((h << 23) | (h >> 41)) + fold(load64(p + i) ^ 0xA0761D6478BD642Full, load64(p + i + 8) ^ 0xE7037ED1A0B428DBull);
  if (i < n) {
    // The last bytes, read as the line's last 16 (or fewer) bytes: the
    // overlap with the step before changes nothing, the length is mixed in.
    std::uint64_t lo, hi;
    if (n >= 16) {
      lo = load64(p + n - 16);
      hi = load64(p + n - 8);
    } else if (n >= 8) {
      lo = load64(p);
      hi = load64(p + n - 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      lo = a;
      hi = b;
    } else {
      lo = std::uint64_t{p[0]} | std::uint64_t{p[n / 2]} << 8 | std::uint64_t{p[n - 1]} << 16;
      hi = 0;
    }
    h = ((h << 23) | (h >> 41)) + fold(lo ^ 0x8EBC6AF09C88C6E3ull, hi ^ 0x589965CC75374CC3ull);
  }
  return fold(h ^ 0x1D8E4E27C47D124Full, n ^ 0x9E3779B97F4A7C15ull);
}

// The lines as the applier's reader sees them: cut after each LF, the last
// one possibly without. Line ends are found 16 bytes at a time as a bit
// mask, so that a short line costs no call and no loop of its own.
bool split_lines(const unsigned char* data, std::size_t size, Array<Line>* lines, std::size_t* count) {
  std::size_t n = 0;
  if (!lines->allocate(size / 48 + 16)) return false;
  std::size_t start = 0;
  const auto add = [&](std::size_t end) {
    if (n == lines->size() && !lines->grow(2 * n)) return false;
    (*lines)[n++] = {data + start, end - start, hash_line(data + start, end - start)};
    start = end;
    return true;
  };
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (; at + 16 <= size; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))); mask != 0; mask &= mask - 1)
      if (!add(at + static_cast<std::size_t>(__builtin_ctz(mask)) + 1)) return false;
  }
#endif
  while (at < size) {
    const void* found = std::memchr(data + at, '\n', size - at);
    if (found == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - data) + 1;
    if (!add(at)) return false;
  }
  if (start < size && !add(size)) return false;
  *count = n;
  return true;
}

// Gives every distinct line (bytes and line end) a number, so that the
// search compares numbers. Numbers go in order of first appearance and
// never depend on the hash, so the script is the same on every machine.
class Interner {
 public:
  bool start(std::size_t lines) {
    // Small slots in a table at most two-thirds full: the lookups land at
    // random, and a table that stays in cache is what makes them cheap.
    std::size_t capacity = 16;
    while (capacity < lines + lines / 2 + 2) capacity *= 2;
    mask_ = capacity - 1;
    return slots_.allocate_written(capacity) && lines_.allocate(lines) && in_old_.allocate(lines) &&
           in_new_.allocate(lines);
  }

  // Lookups land at random in a table larger than the first cache level:
  // asking for a slot a few lines ahead hides most of the wait.
  void prefetch(const Line& line) const { __builtin_prefetch(&slots_[static_cast<std::size_t>(line.hash) & mask_]); }

  std::uint32_t id(const Line& line, bool old_side) {
    const std::uint64_t h = line.hash;
    for (std::size_t i = static_cast<std::size_t>(h) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.id_plus_1 == 0) {
        s.check = static_cast<std::uint32_t>(h >> 32);
        s.id_plus_1 = ++count_;
        lines_[count_ - 1] = &line;
        mark(count_ - 1, old_side);
        return count_ - 1;
      }
      if (s.check == static_cast<std::uint32_t>(h >> 32)) {
        const Line& known = *lines_[s.id_plus_1 - 1];
        if (known.size == line.size && std::memcmp(known.data, line.data, line.size) == 0) {
          mark(s.id_plus_1 - 1, old_side);
          return s.id_plus_1 - 1;
        }
      }
    }
  }

  bool in_old(std::uint32_t id) const { return in_old_[id] != 0; }
  bool in_new(std::uint32_t id) const { return in_new_[id] != 0; }

 private:
  struct Slot {
    std::uint32_t check;      // the hash's high half; the low bits chose the slot
    std::uint32_t id_plus_1;  // 0 for a free slot
  };
  void mark(std::uint32_t id, bool old_side) { (old_side ? in_old_ : in_new_)[id] = 1; }

  Array<Slot> slots_;
  Array<const Line*> lines_;  // the first line seen with each number
  Array<unsigned char> in_old_;
  Array<unsigned char> in_new_;
  std::size_t mask_ = 0;
  std::uint32_t count_ = 0;
};

// Myers' O(ND) search in linear space: the middle snake of each part,
// found from both ends at once, splits it into two smaller parts until each
// is only deletions or only insertions. Marks the old lines deleted and the
// new lines inserted; the others pair up in order.
class Search {
 public:
  Search(const std::uint32_t* x, const std::uint32_t* y, const std::uint32_t* x_index, const std::uint32_t* y_index,
         unsigned char* deleted, unsigned char* inserted, std::ptrdiff_t cost_limit, std::ptrdiff_t budget)
      : x_(x), y_(y), x_index_(x_index), y_index_(y_index), deleted_(deleted), inserted_(inserted),
        cost_limit_(cost_limit), budget_(budget) {}

  bool run(std::ptrdiff_t n, std::ptrdiff_t m) {
    const std::size_t diagonals = static_cast<std::size_t>(n + m + 3);
    if (!forward_store_.allocate(diagonals) || !backward_store_.allocate(diagonals)) return false;
    forward_ = forward_store_.data() + (m + 1);
    backward_ = backward_store_.data() + (m + 1);
    // The parts still to do, kept on the heap: a coarse split can make the
    // parts many and uneven, deeper than the call stack would go.
    std::size_t capacity = 64;
    std::size_t used = 0;
    auto* stack = static_cast<Part*>(std::malloc(capacity * sizeof(Part)));
    if (stack == nullptr) return false;
    stack[used++] = {0, n, 0, m};
    while (used > 0) {
      Part p = stack[--used];
      while (p.xoff < p.xlim && p.yoff < p.ylim && x_[p.xoff] == y_[p.yoff]) ++p.xoff, ++p.yoff;
      while (p.xoff < p.xlim && p.yoff < p.ylim && x_[p.xlim - 1] == y_[p.ylim - 1]) --p.xlim, --p.ylim;
      if (p.xoff == p.xlim || p.yoff == p.ylim || budget_ <= 0) {
        if (p.xoff < p.xlim && p.yoff < p.ylim) coarse = true;
        for (std::ptrdiff_t i = p.xoff; i < p.xlim; ++i) deleted_[x_index_[i]] = 1;
        for (std::ptrdiff_t j = p.yoff; j < p.ylim; ++j) inserted_[y_index_[j]] = 1;
        continue;
      }
      std::ptrdiff_t xmid = 0, ymid = 0;
      split(p, &xmid, &ymid);
      if ((xmid == p.xoff && ymid == p.yoff) || (xmid == p.xlim && ymid == p.ylim)) {
        // No progress: never seen, but a part must not come back whole.
        coarse = true;
        for (std::ptrdiff_t i = p.xoff; i < p.xlim; ++i) deleted_[x_index_[i]] = 1;
        for (std::ptrdiff_t j = p.yoff; j < p.ylim; ++j) inserted_[y_index_[j]] = 1;
        continue;
      }
      if (used + 2 > capacity) {
        capacity *= 2;
        auto* grown = static_cast<Part*>(std::realloc(stack, capacity * sizeof(Part)));
        if (grown == nullptr) {
          std::free(stack);
          return false;
        }
        stack = grown;
      }
      stack[used++] = {xmid, p.xlim, ymid, p.ylim};
      stack[used++] = {p.xoff, xmid, p.yoff, ymid};
    }
    std::free(stack);
    return true;
  }

  bool coarse = false;

 private:
  struct Part {
    std::ptrdiff_t xoff, xlim, yoff, ylim;
  };

  // Where the shortest script for the part crosses its middle: the end of
  // a forward or the start of a backward furthest-reaching path, whichever
  // meets the other first. Diagonal k holds the points with x - y == k.
  void split(const Part& p, std::ptrdiff_t* xmid, std::ptrdiff_t* ymid) {
    std::ptrdiff_t* const fd = forward_;
    std::ptrdiff_t* const bd = backward_;
    const std::ptrdiff_t dmin = p.xoff - p.ylim, dmax = p.xlim - p.yoff;
    const std::ptrdiff_t fmid = p.xoff - p.yoff, bmid = p.xlim - p.ylim;
    std::ptrdiff_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    const bool odd = ((fmid - bmid) & 1) != 0;
    fd[fmid] = p.xoff;
    bd[bmid] = p.xlim;
    for (std::ptrdiff_t c = 1;; ++c) {
      if (fmin > dmin)
        fd[--fmin - 1] = -1;
      else
        ++fmin;
      if (fmax < dmax)
        fd[++fmax + 1] = -1;
      else
        --fmax;
      for (std::ptrdiff_t d = fmax; d >= fmin; d -= 2) {
        const std::ptrdiff_t lo = fd[d - 1], hi = fd[d + 1];
        const std::ptrdiff_t start = lo >= hi ? lo + 1 : hi;
        std::ptrdiff_t x = start;
        std::ptrdiff_t y = x - d;
        while (x < p.xlim && y < p.ylim && x_[x] == y_[y]) ++x, ++y;
        budget_ -= 1 + (x - start);
        fd[d] = x;
        if (odd && bmin <= d && d <= bmax && bd[d] <= x) {
          *xmid = x;
          *ymid = y;
          return;
        }
      }
      if (bmin > dmin)
        bd[--bmin - 1] = PTRDIFF_MAX;
      else
        ++bmin;
      if (bmax < dmax)
        bd[++bmax + 1] = PTRDIFF_MAX;
      else
        --bmax;
      for (std::ptrdiff_t d = bmax; d >= bmin; d -= 2) {
        const std::ptrdiff_t lo = bd[d - 1], hi = bd[d + 1];
        const std::ptrdiff_t start = lo < hi ? lo : hi - 1;
        std::ptrdiff_t x = start;
        std::ptrdiff_t y = x - d;
        while (x > p.xoff && y > p.yoff && x_[x - 1] == y_[y - 1]) --x, --y;
        budget_ -= 1 + (start - x);
        bd[d] = x;
        if (!odd && fmin <= d && d <= fmax && x <= fd[d]) {
          *xmid = x;
          *ymid = y;
          return;
        }
      }
      if (c >= cost_limit_ || budget_ <= 0) {
        coarse = true;
        furthest(p, fmin, fmax, bmin, bmax, xmid, ymid);
        return;
      }
    }
  }

  // Past the cost limit: the point furthest from its own end among the
  // forward and backward paths, so that the larger step is kept.
  void furthest(const Part& p, std::ptrdiff_t fmin, std::ptrdiff_t fmax, std::ptrdiff_t bmin,
                std::ptrdiff_t bmax, std::ptrdiff_t* xmid, std::ptrdiff_t* ymid) const {
    std::ptrdiff_t fbest = -1, fx = p.xoff;
    for (std::ptrdiff_t d = fmax; d >= fmin; d -= 2) {
      std::ptrdiff_t x = forward_[d] < p.xlim ? forward_[d] : p.xlim;
      std::ptrdiff_t y = x - d;
      if (y > p.ylim) x = p.ylim + d, y = p.ylim;
      if (x + y > fbest) fbest = x + y, fx = x;
    }
    std::ptrdiff_t bbest = PTRDIFF_MAX, bx = p.xlim;
    for (std::ptrdiff_t d = bmax; d >= bmin; d -= 2) {
      std::ptrdiff_t x = backward_[d] > p.xoff ? backward_[d] : p.xoff;
      std::ptrdiff_t y = x - d;
      if (y < p.yoff) x = p.yoff + d, y = p.yoff;
      if (x + y < bbest) bbest = x + y, bx = x;
    }
    if ((p.xlim + p.ylim) - bbest < fbest - (p.xoff + p.yoff)) {
      *xmid = fx;
      *ymid = fbest - fx;
    } else {
      *xmid = bx;
      *ymid = bbest - bx;
    }
  }

  const std::uint32_t* x_;
  const std::uint32_t* y_;
  const std::uint32_t* x_index_;
  const std::uint32_t* y_index_;
  unsigned char* deleted_;
  unsigned char* inserted_;
  std::ptrdiff_t cost_limit_;
  std::ptrdiff_t budget_;
  Array<std::ptrdiff_t> forward_store_;
  Array<std::ptrdiff_t> backward_store_;
  std::ptrdiff_t* forward_ = nullptr;
  std::ptrdiff_t* backward_ = nullptr;
};

// The diff as it is written, in one growing buffer.
class Output {
 public:
  ~Output() { std::free(data_); }
  bool add(const void* data, std::size_t size) {
    if (!ok_) return false;
    if (size_ + size > capacity_) {
      std::size_t capacity = capacity_ == 0 ? 4096 : capacity_;
      while (capacity < size_ + size) capacity *= 2;
      auto* grown = static_cast<unsigned char*>(std::realloc(data_, capacity));
      if (grown == nullptr) return ok_ = false;
      data_ = grown;
      capacity_ = capacity;
    }
    if (size > 0) std::memcpy(data_ + size_, data, size);
    size_ += size;
    return true;
  }
  bool command(char letter, std::uint64_t count, const char* eol, std::size_t eol_size) {
    while (count > 0) {
      const std::uint64_t take = count < kMaxCount ? count : kMaxCount;
      char text[16];
      std::size_t at = sizeof text;
      for (std::uint64_t v = take; v > 0; v /= 10) text[--at] = static_cast<char>('0' + v % 10);
      text[--at] = letter;
      add(text + at, sizeof text - at);
      add(eol, eol_size);
      count -= take;
    }
    return ok_;
  }
  bool ok() const { return ok_; }
  DiffBytes release() {
    DiffBytes b{data_, size_};
    data_ = nullptr;
    size_ = capacity_ = 0;
    return b;
  }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool ok_ = true;
};

struct Memory {
  const unsigned char* data;
  std::size_t size;
  std::size_t at;
};

long read_memory(void* context, unsigned char* buffer, std::size_t capacity) {
  auto* m = static_cast<Memory*>(context);
  std::size_t n = m->size - m->at;
  if (n > capacity) n = capacity;
  if (n > 0) std::memcpy(buffer, m->data + m->at, n);
  m->at += n;
  return static_cast<long>(n);
}

// Compares what the applier writes with the new list as it comes; the
// applier ends with one 0x1A, where the new list's own (if any) stood.
struct Expected {
  const unsigned char* data;
  std::size_t size;  // up to the new list's 0x1A
  std::size_t at;    // up to size + 1, the 0x1A included
  bool differs;
};

int compare_written(void* context, const unsigned char* data, std::size_t size) {
  auto* e = static_cast<Expected*>(context);
  if (size > e->size + 1 - e->at) {
    e->differs = true;
    return EINVAL;
  }
  const std::size_t body = e->at < e->size ? (size < e->size - e->at ? size : e->size - e->at) : 0;
  if (std::memcmp(e->data + e->at, data, body) != 0 || (body < size && data[body] != kEndOfFile)) {
    e->differs = true;
    return EINVAL;
  }
  e->at += size;
  return 0;
}

// The check tamrel-check makes, without the CR LF variant it adds: the
// CRC field of the first line (up to its LF) against the CRC of the rest,
// up to the body's first 0x1A.
// Also gives where the applier stops reading the list: its first 0x1A,
// which is the body's too unless the first line holds one.
nodelist_diff_check check_list(const unsigned char* data, std::size_t size, std::size_t* end) {
  nodelist_diff_check c{};
  *end = before_end_mark(data, size);
  const void* lf = size == 0 ? nullptr : std::memchr(data, '\n', size);
  const std::size_t header = lf == nullptr ? size : static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - data) + 1;
  nodelist_crc_field field{};
  if (size > 0 && nodelist_find_crc_field(reinterpret_cast<const char*>(data), header, &field) == 1) {
    c.has_header_crc = 1;
    c.header_crc = field.value;
  }
  const std::size_t body = *end >= header ? *end - header : before_end_mark(data + header, size - header);
  std::uint16_t crc = 0;
  if (body > 0) crc16_update(data + header, body, &crc);
  c.body_crc = crc;
  return c;
}

// make_diff_script for lists already cut at their 0x1A.
bool script_of(const unsigned char* old_list, std::size_t old_size, const unsigned char* new_list,
               std::size_t new_size, DiffBytes* diff, DiffCounts* counts, std::ptrdiff_t cost_limit) {
  *diff = {};
  *counts = {};
  Array<Line> a, b;
  std::size_t n = 0, m = 0;
  if (!split_lines(old_list, old_size, &a, &n) || !split_lines(new_list, new_size, &b, &m)) return false;
  if (n == 0) return false;
  // Numbers are 32 bits and indexes signed: far beyond any list.
  if (n + m >= (std::size_t{1} << 31)) return false;

  Interner interner;
  Array<std::uint32_t> x, y;
  if (!interner.start(n + m) || !x.allocate(n) || !y.allocate(m)) return false;
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) interner.prefetch(a[i + kAhead]);
    x[i] = interner.id(a[i], true);
  }
  for (std::size_t j = 0; j < m; ++j) {
    if (j + kAhead < m) interner.prefetch(b[j + kAhead]);
    y[j] = interner.id(b[j], false);
  }

  Array<unsigned char> deleted, inserted;
  if (!deleted.allocate(n) || !inserted.allocate(m)) return false;
  std::size_t head = 0;
  while (head < n && head < m && x[head] == y[head]) ++head;
  std::size_t tail = 0;
  while (tail < n - head && tail < m - head && x[n - 1 - tail] == y[m - 1 - tail]) ++tail;

  // A line found on one side only is in no common subsequence: it is
  // deleted or added whatever else happens, and leaving it out of the
  // search changes none of the shortest scripts' length. In a weekly list
  // that is nearly every changed line, so the search has little left.
  Array<std::uint32_t> xs, ys, x_index, y_index;
  if (!xs.allocate(n - head - tail) || !ys.allocate(m - head - tail) || !x_index.allocate(n - head - tail) ||
      !y_index.allocate(m - head - tail))
    return false;
  std::size_t kept_x = 0, kept_y = 0;
  for (std::size_t i = head; i < n - tail; ++i) {
    if (interner.in_new(x[i])) {
      xs[kept_x] = x[i];
      x_index[kept_x++] = static_cast<std::uint32_t>(i);
    } else {
      deleted[i] = 1;
    }
  }
  for (std::size_t j = head; j < m - tail; ++j) {
    if (interner.in_old(y[j])) {
      ys[kept_y] = y[j];
      y_index[kept_y++] = static_cast<std::uint32_t>(j);
    } else {
      inserted[j] = 1;
    }
  }
  Search search(xs.data(), ys.data(), x_index.data(), y_index.data(), deleted.data(), inserted.data(),
                cost_limit > 0 ? cost_limit : kCostLimit, cost_limit > 0 ? 200 * cost_limit : kWorkBudget);
  if (!search.run(static_cast<std::ptrdiff_t>(kept_x), static_cast<std::ptrdiff_t>(kept_y))) return false;
  counts->coarse = search.coarse;

  // Line ends as in the new list: CR LF unless its first line ends in a
  // bare LF.
  const char* eol = "\r\n";
  std::size_t eol_size = 2;
  if (const void* lf = std::memchr(new_list, '\n', new_size)) {
    const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - new_list);
    if (at == 0 || new_list[at - 1] != '\r') eol = "\n", eol_size = 1;
  }
  Output out;
  // The old first line without its line end, as the applier compares it.
  std::size_t header = a[0].size;
  if (header > 0 && a[0].data[header - 1] == '\n') {
    --header;
    if (header > 0 && a[0].data[header - 1] == '\r') --header;
  }
  out.add(a[0].data, header);
  // A bare LF after a CR would make that CR part of the line end.
  if (header > 0 && a[0].data[header - 1] == '\r')
    out.add("\r\n", 2);
  else
    out.add(eol, eol_size);

  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && deleted[i] == 0 && inserted[j] == 0) {
      std::size_t run = 0;
      while (i < n && j < m && deleted[i] == 0 && inserted[j] == 0) ++i, ++j, ++run;
      out.command('C', run, eol, eol_size);
      counts->copied += run;
      continue;
    }
    // Deletions first: a new last line without a line end can then only
    // close the diff, never run into a command.
    std::size_t gone = 0;
    while (i < n && deleted[i] != 0) ++i, ++gone;
    if (gone > 0) out.command('D', gone, eol, eol_size);
    std::size_t added = 0;
    while (j + added < m && inserted[j + added] != 0) ++added;
    // A command holds at most kMaxCount lines: longer runs are split.
    for (std::size_t done = 0; done < added;) {
      const std::size_t take = added - done < kMaxCount ? added - done : static_cast<std::size_t>(kMaxCount);
      out.command('A', take, eol, eol_size);
      for (std::size_t k = 0; k < take; ++k) out.add(b[j + done + k].data, b[j + done + k].size);
      done += take;
    }
    j += added;
    counts->deleted += gone;
    counts->added += added;
    if (gone == 0 && added == 0) return false;  // the marks disagree: cannot happen
  }
  if (!out.ok()) return false;
  *diff = out.release();
  return true;
}

// diff_rebuilds for a new list already cut at its 0x1A.
bool rebuilds(const unsigned char* old_list, std::size_t old_size, const unsigned char* diff, std::size_t diff_size,
              const unsigned char* new_list, std::size_t new_size) {
  Memory old_source{old_list, old_size, 0};
  Memory diff_source{diff, diff_size, 0};
  Expected e{new_list, new_size, 0, false};
  const ApplyResult r = apply_diff({read_memory, &old_source}, {read_memory, &diff_source}, {compare_written, &e});
  return (r.status == ApplyStatus::kOk || r.status == ApplyStatus::kMismatch) && !e.differs && e.at == e.size + 1;
}

}  // namespace

bool make_diff_script(const unsigned char* old_list, std::size_t old_size, const unsigned char* new_list,
                      std::size_t new_size, DiffBytes* diff, DiffCounts* counts, std::ptrdiff_t cost_limit) {
  return script_of(old_list, before_end_mark(old_list, old_size), new_list, before_end_mark(new_list, new_size),
                   diff, counts, cost_limit);
}

bool diff_rebuilds(const unsigned char* old_list, std::size_t old_size, const unsigned char* diff,
                   std::size_t diff_size, const unsigned char* new_list, std::size_t new_size) {
  return rebuilds(old_list, old_size, diff, diff_size, new_list, before_end_mark(new_list, new_size));
}

}  // namespace tamrel::nodelist

extern "C" int nodelist_make_diff(const void* old_list, size_t old_size, const void* new_list, size_t new_size,
                                  nodelist_diff_writer write, void* context, nodelist_diff_info* info) {
  using namespace tamrel::nodelist;
  nodelist_diff_info local{};
  nodelist_diff_info& r = info != nullptr ? *info : local;
  r = nodelist_diff_info{};
  if ((old_list == nullptr && old_size > 0) || (new_list == nullptr && new_size > 0) || write == nullptr)
    return NODELIST_DIFF_BAD_ARGUMENT;
  static const unsigned char kNothing[1] = {0};
  const auto* old_bytes = old_size > 0 ? static_cast<const unsigned char*>(old_list) : kNothing;
  const auto* new_bytes = new_size > 0 ? static_cast<const unsigned char*>(new_list) : kNothing;
  std::size_t old_end = 0, new_end = 0;
  r.old_check = check_list(old_bytes, old_size, &old_end);
  r.new_check = check_list(new_bytes, new_size, &new_end);
  if (!r.old_check.has_header_crc || r.old_check.header_crc != r.old_check.body_crc)
    return NODELIST_DIFF_OLD_UNCHECKED;
  // A diff must never spread a list that does not check out.
  if (!r.new_check.has_header_crc || r.new_check.header_crc != r.new_check.body_crc)
    return NODELIST_DIFF_NEW_UNCHECKED;

  DiffBytes diff;
  DiffCounts counts;
  if (!script_of(old_bytes, old_end, new_bytes, new_end, &diff, &counts, 0)) {
    std::free(diff.data);
    return NODELIST_DIFF_NO_MEMORY;
  }
  r.copied = counts.copied;
  r.deleted = counts.deleted;
  r.added = counts.added;
  r.coarse = counts.coarse ? 1 : 0;
  if (!rebuilds(old_bytes, old_end, diff.data, diff.size, new_bytes, new_end)) {
    std::free(diff.data);
    return NODELIST_DIFF_PROOF_FAILED;
  }
  const int e = write(context, diff.data, diff.size);
  std::free(diff.data);
  if (e != 0) {
    r.write_error = e;
    return NODELIST_DIFF_WRITE_FAILED;
  }
  r.diff_size = diff.size;
  return NODELIST_DIFF_OK;
}
