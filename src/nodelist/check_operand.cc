#include "nodelist/check_operand.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "nodelist/checker.h"

namespace {

constexpr char kIsDiff[] = "is a nodediff, not a nodelist; apply it with tamrel-apply";

const char* kind_word(nodelist_kind kind) {
  return kind == NODELIST_KIND_DIFF ? "nodediff" : kind == NODELIST_KIND_LIST ? "nodelist" : "other";
}

struct Outcome {
  tamrel_verdict verdict = TAMREL_VERDICT_SKIPPED;
  std::string member;  // empty for the operand itself
  nodelist_kind kind = NODELIST_KIND_OTHER;
  const char* unreadable_archive = nullptr;  // what to say of an archive inside that cannot be read
  nodelist_check_result result{};
  std::string error;
  int error_number = 0;
};

Outcome error_outcome(std::string why, std::string member = {}) {
  Outcome o;
  o.verdict = TAMREL_VERDICT_ERROR;
  o.error = std::move(why);
  o.member = std::move(member);
  return o;
}

int feed(void* checker, const unsigned char* data, std::size_t size) {
  return static_cast<tamrel::nodelist::Checker*>(checker)->feed(data, size) ? 1 : 0;
}

struct Emitter {
  void (*emit)(void*, const tamrel_check_outcome*);
  void* context;
  void operator()(const Outcome& o) const {
    const tamrel_check_outcome c{o.verdict,
                                 !o.member.empty() ? o.member.c_str() : nullptr,
                                 o.kind,
                                 o.result,
                                 o.error.c_str(),
                                 o.error_number};
    emit(context, &c);
  }
};

}  // namespace

extern "C" int tamrel_check_operand(const char* path, void (*emit)(void*, const tamrel_check_outcome*),
                                    void* context) {
  if (path == nullptr || emit == nullptr) return -1;
  Emitter out{emit, context};
  tamrel_input* input = nullptr;
  if (const int e = tamrel_open_nodelists(path, TAMREL_INPUT_GO_ON, &input); e != 0) {
    Outcome o = error_outcome(std::strerror(e));
    o.error_number = e;
    out(o);
    return 0;
  }
  // Members that are not lists wait in a short queue until a list shows
  // up: an archive holding only diffs must answer for them as a named diff
  // does, and memory must not grow with the member count.
  constexpr std::size_t kQueue = 16;
  constexpr std::size_t kDiffQueue = 4096;
  std::vector<Outcome> waiting;
  std::size_t others = 0;  // non-lists past the queue
  bool unreadable = false, lists = false, failed = false;
  bool archived = false;  // known once the first document is
  const auto release = [&] {
    for (const Outcome& o : waiting) out(o);
    waiting.clear();
  };
  for (;;) {
    tamrel_document d;
    const int r = tamrel_input_next(input, &d);
    if (r < 0) {
      release();
      out(error_outcome(tamrel_input_error(input)));
      failed = true;
      break;
    }
    if (r == 0) break;
    // A compressed single file is the operand itself, judged as a plain file.
    archived = tamrel_input_is_archive(input) != 0 && d.member != nullptr;
    Outcome o;
    o.member = d.member ? d.member : "";
    o.kind = nodelist_kind_of(&d);
    o.unreadable_archive = tamrel_input_member_unreadable_archive(input);
    if (d.unreadable != nullptr) {
      // Said where it lies; the members after it are still checked.
      out(error_outcome(d.unreadable, o.member));
      unreadable = true;
      continue;
    }
    if (o.kind == NODELIST_KIND_LIST || (!archived && o.kind == NODELIST_KIND_OTHER)) {
      tamrel::nodelist::Checker checker;
      if (tamrel_input_pump(input, feed, &checker) != 0) {
        release();
        out(error_outcome(tamrel_input_error(input), o.member));
        failed = true;
        break;
      }
      o.result = checker.result();
      o.verdict = !o.result.has_header_crc                ? TAMREL_VERDICT_NO_CRC
                  : o.result.header_crc == o.result.body_crc ? TAMREL_VERDICT_OK
                                                             : TAMREL_VERDICT_FAILED;
      lists = true;
      release();
      out(o);
    } else if (!archived) {
      o.verdict = TAMREL_VERDICT_ERROR;
      o.error = kIsDiff;
      out(o);
    } else if (lists) {
      out(o);
    } else if (waiting.size() < kQueue || (o.kind == NODELIST_KIND_DIFF && waiting.size() < kDiffQueue)) {
      // A diff must still be told as one should no list follow.
      waiting.push_back(std::move(o));
    } else {
      ++others;
      out(o);
    }
  }
  tamrel_input_close(input);
  if (!archived || lists || failed) return 0;
  // The archive's diffs are what the user should hear of.
  bool diffs = false;
  std::string held;
  for (Outcome& o : waiting) {
    if (o.kind == NODELIST_KIND_DIFF) {
      o.verdict = TAMREL_VERDICT_ERROR;
      o.error = kIsDiff;
      diffs = true;
    }
    // An infopack's older formats are named, to be unpacked by other means.
    held += (held.empty() ? "" : ", ") + o.member + " (" +
            (o.unreadable_archive != nullptr ? o.unreadable_archive : kind_word(o.kind)) + ")";
  }
  if (others > 0) held += " and " + std::to_string(others) + " more";
  release();
  // Members it could not read have been named; nothing else to add.
  if (held.empty() && unreadable) return 0;
  if (!diffs) out(error_outcome("the archive holds no nodelist, only " + held));
  return 0;
}
