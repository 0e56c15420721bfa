// The clean-line check: most lines of a published list have nothing to
// report, and they are settled here from the fields the reader hands over,
// every rule that could speak about them asked at once. A line it is unsure
// of goes to line() and the rules' own files, which give the findings; the
// lint tests hold its answers to theirs.
#include "nodelist/lint/linter.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nodelist/lint/known.h"
#include "nodelist/lint/printable.h"

namespace tamrel::nodelist {

void lint_walk_plainly(nodelist_linter* linter, bool settle) { linter->linter.walk_plainly(settle); }

namespace lint {
namespace {

// Room for a clean line and the bytes its checks read past a field: 16
// past a host name of up to 32 bytes.
constexpr std::size_t kPadded = kShouldLength + 64;

// Copies the n bytes at p (1 to kShouldLength) to b, with 32 zeros after
// them, and sets commas to where its commas are (bit k of word k / 64 for
// byte k). Returns whether all are 0x21 to 0x7E: no blank, control or high
// byte. No byte before p or from p + n on is read.
bool copy_plain(const unsigned char* p, std::size_t n, unsigned char* b, std::uint64_t commas[3]) {
  commas[0] = commas[1] = commas[2] = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    // The tail as the last 16 bytes of the line, stored over what is there.
    if (i < n)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(b + n - 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));
  } else {
    std::memcpy(b, p, n);
  }
  std::memset(b + n, 0, 32);
  // Adding 0x5F takes 0x21..0x7E to -128..-35 as signed bytes and every
  // other byte above: one add and one compare a byte.
  const __m128i shift = _mm_set1_epi8(0x5F);
  const __m128i limit = _mm_set1_epi8(-34);
  const __m128i comma = _mm_set1_epi8(',');
  unsigned odd = 0;
  for (std::size_t i = 0; i < n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const unsigned keep = n - i >= 16 ? 0xFFFFu : (1u << (n - i)) - 1;
    odd |= ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(v, shift), limit))) & keep;
    commas[i >> 6] |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)))} << (i & 63);
  }
  return odd == 0;
#else
  std::memcpy(b, p, n);
  std::memset(b + n, 0, 32);
  bool plain = true;
  for (std::size_t i = 0; i < n; ++i) {
    plain = plain && b[i] >= 0x21 && b[i] <= 0x7E;
    commas[i >> 6] |= std::uint64_t{b[i] == ','} << (i & 63);
  }
  return plain;
#endif
}

Keyword keyword_from(int keyword) {
  switch (keyword) {
    case NODELIST_KEYWORD_NODE: return Keyword::kNode;
    case NODELIST_KEYWORD_ZONE: return Keyword::kZone;
    case NODELIST_KEYWORD_REGION: return Keyword::kRegion;
    case NODELIST_KEYWORD_HOST: return Keyword::kHost;
    case NODELIST_KEYWORD_HUB: return Keyword::kHub;
    case NODELIST_KEYWORD_PVT: return Keyword::kPvt;
    case NODELIST_KEYWORD_HOLD: return Keyword::kHold;
    case NODELIST_KEYWORD_DOWN: return Keyword::kDown;
    case NODELIST_KEYWORD_POINT: return Keyword::kPoint;
    default: return Keyword::kUnknown;  // Boss, or unknown: not clean here
  }
}

}  // namespace

// Settles a line of a list or segment past its first two that is clean (no
// blank, control or high byte, at most kShouldLength long, ended by CR LF)
// and of the common kind: a comment, or an entry whose every field and flag
// gives no finding. Returns false, having reported nothing, for any other.
namespace {

// Whether the n bytes at p (3 to 29, readable 32 bytes from p on) are
// digits in groups with a dash between each two: a dash at least, none at
// either end (the caller has seen digits there), never two together.
bool dashed_digits(const unsigned char* p, std::size_t n) {
#if defined(__SSE2__)
  // Both halves' bits at once: digits and dashes, the bytes past n not
  // counted.
  const auto classes = [](const unsigned char* q, std::uint32_t* dashes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    // Adding 0x50 takes '0'..'9' to -128..-119 as signed bytes and every
    // other byte above.
    const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(0x50));
    const __m128i digit = _mm_cmplt_epi8(shifted, _mm_set1_epi8(-118));
    const __m128i dash = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
    *dashes = static_cast<std::uint32_t>(_mm_movemask_epi8(dash));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(digit, dash)));
  };
  std::uint32_t dash_low = 0, dash_high = 0;
  const std::uint32_t ok_low = classes(p, &dash_low);
  const std::uint32_t ok_high = classes(p + 16, &dash_high);
  const std::uint32_t within = n >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << n) - 1;
  const std::uint32_t ok = (ok_low | ok_high << 16) & within;
  const std::uint32_t dashes = (dash_low | dash_high << 16) & within;
  return ok == within && dashes != 0 && (dashes & (dashes >> 1)) == 0;
#else
  bool dash = false;
  for (std::size_t k = 1; k < n; ++k) {
    if (p[k] == '-') {
      if (p[k - 1] == '-') return false;
      dash = true;
    } else if (!is_digit(p[k])) {
      return false;
    }
  }
  return dash;
#endif
}

}  // namespace

bool Linter::clean(const nodelist_line& l) {
  const std::size_t n = l.text.length;
  if (plainly_ || line_ < 3 || mode_ == Mode::kDiff || l.end != NODELIST_END_CRLF || l.length != n || n == 0 ||
      n > kShouldLength)
    return false;
  if (l.kind == NODELIST_LINE_COMMENT) {
    // Words with spaces between them: printable is all a comment must be.
    if (!printable(reinterpret_cast<const unsigned char*>(l.text.data), n)) return false;
    last_length_ = n;
    comment(reinterpret_cast<const unsigned char*>(l.text.data), n);
    return true;
  }
  if (l.kind != NODELIST_LINE_ENTRY) return false;
  // Fields are read whole words at a time, so the line must have room
  // after it: where it lies in the piece fed with enough of the piece
  // after it, it is read there, its commas and bytes as the reader's walk
  // saw them; elsewhere it is copied and looked at again.
  const auto* const text = reinterpret_cast<const unsigned char*>(l.text.data);
  unsigned char copy[kPadded];
  const unsigned char* b = copy;
  std::uint64_t commas[3];
  const auto where = reinterpret_cast<std::uintptr_t>(text);
  if (marks_ != nullptr && marks_->valid && where >= reinterpret_cast<std::uintptr_t>(piece_) &&
      n + 64 <= reinterpret_cast<std::uintptr_t>(piece_end_) - where) {
    if (!marks_->plain) return false;
    b = text;
    commas[0] = marks_->commas[0];
    commas[1] = marks_->commas[1];
    commas[2] = 0;
  } else if (!copy_plain(text, n, copy, commas)) {
    return false;
  }
  const Keyword keyword = keyword_from(l.keyword);
  if (keyword == Keyword::kUnknown || l.value == 0) return false;
  const auto field = [&](int k) {
    const auto at = static_cast<std::size_t>(l.field[k].data - l.text.data);
    return View{b + at, l.field[k].length, at};
  };
  const View number = field(NODELIST_FIELD_NUMBER);
  const long value = l.value;
  // The name and the location given, the sysop 1 to 36 characters.
  if (l.field[NODELIST_FIELD_NAME].length == 0 || l.field[NODELIST_FIELD_LOCATION].length == 0 ||
      l.field[NODELIST_FIELD_SYSOP].length - 1 >= kMaxSysop)
    return false;
  const View phone_field = field(NODELIST_FIELD_PHONE);
  const unsigned char* const phone = phone_field.p;
  const std::size_t phone_n = phone_field.n;
  if (!(phone_n == 13 && load8(phone) == pack("-Unpubli") && load8(phone + 5) == pack("blished-"))) {
    // Digits in dash-separated groups, not an IP address, not for a Pvt.
    if (keyword == Keyword::kPvt || phone_n < 3 || phone_n > 29 || !is_digit(phone[0]) ||
        !is_digit(phone[phone_n - 1]) || (phone_n >= 4 && std::memcmp(phone, "000-", 4) == 0))
      return false;
    if (!dashed_digits(phone, phone_n)) return false;
  }
  // The speeds as written; a zero-padded one is left to entry().
  const View speed = field(NODELIST_FIELD_SPEED);
  if (speed.n - 3 > 2) return false;
  if (const std::uint64_t packed = load8(speed.p) & kLowBytes[speed.n]; kSpeedTable[speed_slot(packed)] != packed)
    return false;
  if (l.field_count > 7) {
    auto from = static_cast<std::size_t>(l.flags.data - l.text.data);
    // The commas from the flags on.
    std::size_t word = from >> 6;
    const std::size_t last_word = (n - 1) >> 6;  // no comma lies past the line
    std::uint64_t left = commas[word] & (~std::uint64_t{0} << (from & 63));
    for (bool user = false;;) {
      while (left == 0 && word < last_word) left = commas[++word];
      const bool last = left == 0;
      const std::size_t to = last ? n : 64 * word + static_cast<unsigned>(std::countr_zero(left));
      left &= left - 1;
      const unsigned char* const f = b + from;
      const std::size_t length = to - from;
      if (length - 1 < 8) {
        const std::uint64_t packed = load8(f) & kLowBytes[length];
        if (known_packed(packed)) {
        } else if (packed == 'U') {
          if (user) return false;
          user = true;
        } else if (!(!user && length - 5 < 32 && internet_name(load8(f) & 0xFFFFFFFF) &&
                     plain_host(f + 4, length - 4)) &&
                   !plain_flag(f, length, user)) {
          return false;
        }
      } else if (length == 0) {
        return false;
      } else if (!(!user && length - 5 < 32 && internet_name(load8(f) & 0xFFFFFFFF) &&
                   plain_host(f + 4, length - 4)) &&
                 !plain_flag(f, length, user)) {
        // An internet flag with a host name, as most that are not known
        // are, passes on the first test.
        return false;
      }
      if (last) break;
      from = to + 1;
    }
  }
  last_length_ = n;
  if (keyword == Keyword::kZone || keyword == Keyword::kRegion || keyword == Keyword::kHost ||
      keyword == Keyword::kPoint || in_points_ || net_ == 0) {
    place(keyword, number, value);
  } else if (const std::uint64_t first = addresses_.add(net_index_, static_cast<std::uint32_t>(value), line_)) {
    // A node of the net: what place() comes to for it.
    node_again(first, number, value);
  }
  return true;
}

}  // namespace lint
}  // namespace tamrel::nodelist
