// Internal to the nodelist library: where the hierarchy rules keep the
// addresses seen, to find one listed twice.
#ifndef TAMREL_NODELIST_LINT_ADDRESS_BOOK_H
#define TAMREL_NODELIST_LINT_ADDRESS_BOOK_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tamrel::nodelist::lint {

// Every net (a zone's own, a region's, a Host's, and a Boss's points) with
// the line that opened it, and in each the numbers of its members with
// theirs. A net's members are listed together and, in lists as published,
// in rising order: such a net's members are kept as a sorted run at the
// end of the memory taken so far, four bytes each, and a number above the
// last is new without a look at the others. A net whose members come out
// of order, or come again after another net began, is turned into a small
// hash table. Nets are found by a hash of their key.
class AddressBook {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  AddressBook() = default;
  AddressBook(const AddressBook&) = delete;
  AddressBook& operator=(const AddressBook&) = delete;
  ~AddressBook() {
    while (blocks_ != nullptr) {
      void* next;
      std::memcpy(&next, blocks_, sizeof next);
      std::free(blocks_);
      blocks_ = static_cast<unsigned char*>(next);
    }
    std::free(nets_);
    std::free(index_);
  }

  // Opens the net with this key (never 0) and sets *net to it, kNone when
  // memory ran out. Returns the line that opened it before, or 0.
  std::uint64_t open(std::uint64_t key, std::uint64_t line, std::uint32_t* net) {
    *net = kNone;
    if ((net_count_ + 1) * 2 > index_capacity_ && !grow_index()) return 0;
    std::size_t i = slot(key, shift_, index_capacity_);
    for (; index_[i] != 0; i = (i + 1) & (index_capacity_ - 1)) {
      if (nets_[index_[i] - 1].key == key) {
        *net = index_[i] - 1;
        return nets_[*net].line;
      }
    }
    if (net_count_ == net_capacity_) {
      const std::size_t capacity = net_capacity_ == 0 ? 64 : net_capacity_ * 2;
      auto* nets = static_cast<Net*>(std::realloc(nets_, capacity * sizeof(Net)));
      if (nets == nullptr) return fail();
      nets_ = nets;
      net_capacity_ = capacity;
    }
    nets_[net_count_] = {key, line, nullptr, 0, 0};
    index_[i] = static_cast<std::uint32_t>(++net_count_);
    *net = static_cast<std::uint32_t>(net_count_ - 1);
    return 0;
  }

  static constexpr std::uint64_t kFar = ~std::uint64_t{0};

  // Adds member number (1 to 32767) to the net. Returns the line it was
  // first seen on, kFar when that lies too far past the net's first line to
  // be kept (more than 131070 lines), or 0.
  [[gnu::always_inline]] std::uint64_t add(std::uint32_t net, std::uint32_t number, std::uint64_t line) {
    if (net == kNone) return 0;
    Net& n = nets_[net];
    if (n.capacity == 0) {
      // A run: the next number of a net being listed goes on its end.
      if (n.used != 0 && number > (n.members[n.used - 1] & kNumberMask) &&
          reinterpret_cast<unsigned char*>(n.members + n.used) == free_ && room_ >= sizeof(Member)) [[likely]] {
        n.members[n.used++] = member(number, line - n.line);
        free_ += sizeof(Member);
        room_ -= sizeof(Member);
        return 0;
      }
      return add_to_run(n, number, line);
    }
    if ((n.used + 1) * 4 > n.capacity * 3 && !grow(n)) return 0;
    // Members are numbered mostly in sequence: their low bits spread them,
    // so the table can be three quarters full.
    std::size_t i = number & (n.capacity - 1);
    for (; n.members[i] != 0; i = (i + 1) & (n.capacity - 1)) {
      if ((n.members[i] & kNumberMask) != number) continue;
      return first_line(n, n.members[i]);
    }
    n.members[i] = member(number, line - n.line);
    ++n.used;
    return 0;
  }

  bool failed() const { return failed_; }

 private:
  using Member = std::uint32_t;  // 0 for an empty slot
  static constexpr std::uint32_t kNumberMask = 0x7FFF;
  static constexpr std::uint32_t kDeltaFar = 0x1FFFF;
  struct Net {
    std::uint64_t key;
    std::uint64_t line;
    Member* members;         // a run, sorted by number; or a hash table
    std::uint32_t capacity;  // 0 for a run
    std::uint32_t used;
  };

  // A member is its number and its line's distance from the line that
  // opened the net, in four bytes: memory is what a big list costs.
  static Member member(std::uint32_t number, std::uint64_t delta) {
    return number | (delta < kDeltaFar ? static_cast<std::uint32_t>(delta) : kDeltaFar) << 15;
  }
  static std::uint64_t first_line(const Net& n, Member m) {
    const std::uint32_t delta = m >> 15;
    return delta == kDeltaFar ? kFar : n.line + delta;
  }

  // The rest of add() for a run: its first member, a number at or below
  // its last (found by halving, or the run turned into a table), a run no
  // longer at the end (turned into a table), or a block full (the run
  // moved to a new one).
  [[gnu::noinline]] std::uint64_t add_to_run(Net& n, std::uint32_t number, std::uint64_t line) {
    if (n.used != 0 && number <= (n.members[n.used - 1] & kNumberMask)) {
      std::uint32_t low = 0, high = n.used;
      while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if ((n.members[mid] & kNumberMask) < number)
          low = mid + 1;
        else
          high = mid;
      }
      if (low < n.used && (n.members[low] & kNumberMask) == number) return first_line(n, n.members[low]);
      if (!make_table(n)) return 0;
      return add(static_cast<std::uint32_t>(&n - nets_), number, line);
    }
    const bool at_end = n.used == 0 || reinterpret_cast<unsigned char*>(n.members + n.used) == free_;
    if (!at_end) {
      if (!make_table(n)) return 0;
      return add(static_cast<std::uint32_t>(&n - nets_), number, line);
    }
    if (room_ < sizeof(Member)) {
      // A new block, the run copied to its start: a net runs on unbroken.
      const std::size_t run = std::size_t{n.used} * sizeof(Member);
      unsigned char* const memory = new_block(std::max(kBlockBytes, 2 * run + sizeof(Member)));
      if (memory == nullptr) return fail();
      if (run != 0) std::memcpy(free_, n.members, run);
      n.members = reinterpret_cast<Member*>(free_);
      free_ += run;
      room_ -= run;
    }
    if (n.used == 0) n.members = reinterpret_cast<Member*>(free_);
    n.members[n.used++] = member(number, line - n.line);
    free_ += sizeof(Member);
    room_ -= sizeof(Member);
    return 0;
  }
  // The run's members into a hash table of their own.
  bool make_table(Net& n) {
    std::uint32_t capacity = 16;
    while ((n.used + 1) * 4 > capacity * 3) capacity *= 2;
    const Member* const run = n.members;
    Member* members = take(capacity);
    if (members == nullptr) return fail() != 0;
    for (std::uint32_t k = 0; k < n.used; ++k) {
      std::size_t i = run[k] & kNumberMask & (capacity - 1);
      while (members[i] != 0) i = (i + 1) & (capacity - 1);
      members[i] = run[k];
    }
    n.members = members;
    n.capacity = capacity;
    return true;
  }

  static std::size_t slot(std::uint64_t key, unsigned shift, std::size_t capacity) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift) & (capacity - 1);
  }
  std::uint64_t fail() {
    failed_ = true;
    return 0;
  }
  bool grow_index() {
    const std::size_t capacity = index_capacity_ == 0 ? 128 : index_capacity_ * 2;
    const unsigned shift = static_cast<unsigned>(64 - std::countr_zero(capacity));
    auto* index = static_cast<std::uint32_t*>(std::calloc(capacity, sizeof(std::uint32_t)));
    if (index == nullptr) return fail() != 0;
    for (std::size_t k = 0; k < net_count_; ++k) {
      std::size_t i = slot(nets_[k].key, shift, capacity);
      while (index[i] != 0) i = (i + 1) & (capacity - 1);
      index[i] = static_cast<std::uint32_t>(k + 1);
    }
    std::free(index_);
    index_ = index;
    index_capacity_ = capacity;
    shift_ = shift;
    return true;
  }
  // Apart from add(), which the clean-line walk inlines: its loop would
  // otherwise share the walk's registers.
  [[gnu::noinline]] bool grow(Net& n) {
    const std::uint32_t capacity = n.capacity == 0 ? 16 : n.capacity * 2;
    Member* members = take(capacity);
    if (members == nullptr) return fail() != 0;
    for (std::uint32_t k = 0; k < n.capacity; ++k) {
      if (n.members[k] == 0) continue;
      std::size_t i = n.members[k] & (capacity - 1);
      while (members[i] != 0) i = (i + 1) & (capacity - 1);
      members[i] = n.members[k];
    }
    if (n.members != nullptr) give_back(n.members, n.capacity);
    n.members = members;
    n.capacity = capacity;
    return true;
  }

  // Member tables are cut from large blocks, and one outgrown is kept for
  // the next table of its size: thousands of small nets cost a handful of
  // calls to the allocator. Sizes are powers of two from 16 members, and a
  // block starts with a link to the one before.
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 16;
  Member* take(std::uint32_t capacity) {
    const auto size_class = static_cast<unsigned>(std::countr_zero(capacity)) & 31u;
    const std::size_t bytes = std::size_t{capacity} * sizeof(Member);
    Member* members = spare_[size_class];
    if (members != nullptr) {
      std::memcpy(&spare_[size_class], members, sizeof(Member*));
    } else {
      if (bytes > room_ && new_block(std::max(bytes, kBlockBytes)) == nullptr) return nullptr;
      members = reinterpret_cast<Member*>(free_);
      free_ += bytes;
      room_ -= bytes;
    }
    std::memset(members, 0, bytes);
    return members;
  }
  // A block of at least bytes, its room from now on what is taken from.
  unsigned char* new_block(std::size_t bytes) {
    const std::size_t block = bytes + kLink;
    auto* memory = static_cast<unsigned char*>(std::malloc(block));
    if (memory == nullptr) return nullptr;
    std::memcpy(memory, &blocks_, sizeof blocks_);
    blocks_ = memory;
    free_ = memory + kLink;
    room_ = block - kLink;
    return memory;
  }
  void give_back(Member* members, std::uint32_t capacity) {
    const auto size_class = static_cast<unsigned>(std::countr_zero(capacity)) & 31u;
    std::memcpy(members, &spare_[size_class], sizeof(Member*));
    spare_[size_class] = members;
  }
  static constexpr std::size_t kLink = 16;  // keeps the tables 16-byte aligned
  unsigned char* blocks_ = nullptr;
  unsigned char* free_ = nullptr;
  std::size_t room_ = 0;
  Member* spare_[32] = {};

  Net* nets_ = nullptr;
  std::size_t net_count_ = 0;
  std::size_t net_capacity_ = 0;
  std::uint32_t* index_ = nullptr;
  std::size_t index_capacity_ = 0;
  unsigned shift_ = 64;
  bool failed_ = false;
};

// The key of a zone's, region's or Host's net; a Boss's points are keyed
// under kBossTag.
inline constexpr std::uint64_t kNetTag = 1ull << 62;
inline constexpr std::uint64_t kBossTag = 1ull << 61;

inline std::uint64_t net_key(long zone, long net) {
  return kNetTag | static_cast<std::uint64_t>(zone) << 15 | static_cast<std::uint64_t>(net);
}

}  // namespace tamrel::nodelist::lint

#endif
