#include "nodelist/lint/linter.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "checksum/crc16_impl.h"
#include "nodelist/entry_reader_walk.h"

namespace tamrel::nodelist::lint {

void Linter::emitv(std::uint64_t line, std::uint64_t column, int severity, Rule rule,
                   const char* format, std::va_list args) {
  char message[256];
  std::vsnprintf(message, sizeof message, format, args);
  const nodelist_diagnostic d{line, column, severity, kRules[rule].name, message};
  report_(context_, &d);
}

void Linter::emit(std::uint64_t line, std::uint64_t column, int severity, Rule rule, const char* format,
                  ...) {
  std::va_list args;
  va_start(args, format);
  emitv(line, column, severity, rule, format, args);
  va_end(args);
}

void Linter::error(std::uint64_t column, Rule rule, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  emitv(line_, column, NODELIST_ERROR, rule, format, args);
  va_end(args);
}

void Linter::warning(std::uint64_t column, Rule rule, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  emitv(line_, column, NODELIST_WARNING, rule, format, args);
  va_end(args);
}

void Linter::repeated(std::uint64_t column, int severity, Rule rule, std::string_view key, const char* format,
                      ...) {
  // Distinct keys past this many are reported where they are, so that a
  // hostile file cannot grow the table without end.
  constexpr std::size_t kMaxKeys = 4096;
  // Built in a buffer kept from call to call: most calls find their key.
  std::string& at_key = repeated_key_;
  at_key.assign(kRules[rule].name).append(1, '\0').append(key);
  if (const auto found = repeated_at_.find(at_key); found != repeated_at_.end()) {
    Repeated& r = repeated_[found->second];
    if (r.last != line_) ++r.more;
    r.last = line_;
    return;
  }
  std::va_list args;
  va_start(args, format);
  if (repeated_.size() == kMaxKeys) {
    emitv(line_, column, severity, rule, format, args);
  } else {
    char message[256];
    std::vsnprintf(message, sizeof message, format, args);
    repeated_at_.emplace(at_key, repeated_.size());
    repeated_.push_back({rule, severity, line_, column, 0, line_, message});
  }
  va_end(args);
}

void Linter::report_repeated() {
  for (const Repeated& r : repeated_) {
    if (r.more == 0)
      emit(r.line, r.column, r.severity, r.rule, "%s", r.message.c_str());
    else
      emit(r.line, r.column, r.severity, r.rule, "%s, here and on %llu more line%s", r.message.c_str(),
           static_cast<unsigned long long>(r.more), r.more == 1 ? "" : "s");
  }
  repeated_.clear();
  repeated_at_.clear();
}

void Linter::feed(const unsigned char* data, std::size_t size) {
  if (finished_ || size == 0) return;
  any_bytes_ = true;
  std::size_t body = size;  // where the body starts in data, when it is folded here
  if (!header_fed_) {
    const unsigned char* lf = find(data, size, '\n');
    const std::size_t header = lf == nullptr ? size : static_cast<std::size_t>(lf - data) + 1;
    checker_.feed(data, header);
    if (lf != nullptr) {
      header_fed_ = true;
      own_body_ = !mark_ && find(data, header, kEndOfFile) == nullptr;
      if (own_body_)
        body = header;
      else
        checker_.feed(data + header, size - header);
    }
  } else if (own_body_) {
    body = 0;
  } else {
    checker_.feed(data, size);
  }
  if (!mark_) {
    const unsigned char* mark = find(data, size, kEndOfFile);
    const std::size_t before = mark == nullptr ? size : static_cast<std::size_t>(mark - data);
    const std::uint64_t lf_ends = lf_ends_;
    // The reader is handed the mark too: whatever line it cuts short ends
    // there, as it does for readers.
    piece_ = data;
    piece_end_ = data + (mark == nullptr ? size : before + 1);
    nodelist_reader_feed(reader_, data, mark == nullptr ? size : before + 1);
    if (body < before) {
      const std::uint16_t body_before = body_crc_;
      body_crc_ = crc16::update(body_crc_, data + body, before - body);
      // Every bare LF of the body ended a line as LF alone: without one,
      // the CR LF value is the body's.
      if (crlf_.apart || lf_ends_ != lf_ends) {
        fold_crlf(data + body, before - body, body_before);
      } else {
        crlf_.crc = body_crc_;
        crlf_.last_was_cr = data[before - 1] == '\r';
      }
    }
    if (mark == nullptr) {
      last_byte_ = data[size - 1];
      return;
    }
    mark_ = true;
    // A mark that cuts a line short stands on that line, which the reader
    // has just handed over; one after a line end starts a line of its own.
    const int previous = before > 0 ? data[before - 1] : last_byte_;
    if (previous < 0 || previous == '\n' || previous == '\r') {
      mark_line_ = line_ + 1;
      mark_column_ = 1;
    } else {
      mark_line_ = line_;
      mark_column_ = last_length_ + 1;
    }
    data += before + 1;
    size -= before + 1;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == kEndOfFile && after_mark_ == 0)
      ++extra_marks_;
    else
      ++after_mark_;
  }
}

bool Linter::start() {
  reader_ = nodelist_reader_new(take, this);
  if (reader_ == nullptr) return false;
  marks_ = reader_want_marks(reader_);
  return true;
}

void Linter::walk_plainly(bool settle) {
  plainly_ = !settle;
  marks_ = nullptr;
  reader_walk_plainly(reader_);
}

// Each line as the reader hands it over: settled at once when it is clean,
// otherwise through the rules, line form first.
int Linter::take(void* context, const nodelist_line* l) {
  Linter& linter = *static_cast<Linter*>(context);
  linter.line_ = l->line_number;
  if (!linter.clean(*l)) linter.line(*l);
  return 0;
}

int Linter::finish() {
  if (finished_) return addresses_.failed() ? -1 : 0;
  if (!mark_) nodelist_reader_finish(reader_);
  finished_ = true;
  report_repeated();
  if (!any_bytes_) {
    emit(1, 1, NODELIST_ERROR, kHeader, "the file is empty");
    return 0;
  }
  end_of_file();
  if (mode_ == Mode::kDiff)
    diff_end();
  else if (has_header_)
    header_crc();
  return addresses_.failed() ? -1 : 0;
}

}  // namespace tamrel::nodelist::lint


extern "C" {

size_t nodelist_lint_rule_count(void) { return tamrel::nodelist::lint::kRuleCount; }

const nodelist_lint_rule* nodelist_lint_rule_at(size_t index) {
  return index < tamrel::nodelist::lint::kRuleCount ? &tamrel::nodelist::lint::kRules[index] : nullptr;
}

nodelist_linter* nodelist_lint_new(nodelist_diagnostic_fn report, void* context) {
  if (report == nullptr) return nullptr;
  void* memory = std::malloc(sizeof(nodelist_linter));
  if (memory == nullptr) return nullptr;
  auto* linter = new (memory) nodelist_linter{{report, context}};
  if (!linter->linter.start()) {
    nodelist_lint_free(linter);
    return nullptr;
  }
  return linter;
}

int nodelist_lint_feed(nodelist_linter* linter, const void* data, size_t size) {
  if (linter == nullptr || (data == nullptr && size > 0)) return -1;
  linter->linter.feed(static_cast<const unsigned char*>(data), size);
  return 0;
}

int nodelist_lint_finish(nodelist_linter* linter) {
  if (linter == nullptr) return -1;
  return linter->linter.finish();
}

void nodelist_lint_free(nodelist_linter* linter) {
  if (linter == nullptr) return;
  linter->~nodelist_linter();
  std::free(linter);
}

int nodelist_lint_memory(const void* data, size_t size, nodelist_diagnostic_fn report, void* context) {
  if ((data == nullptr && size > 0) || report == nullptr) return -1;
  nodelist_linter* linter = nodelist_lint_new(report, context);
  if (linter == nullptr) return -1;
  nodelist_lint_feed(linter, data, size);
  const int result = nodelist_lint_finish(linter);
  nodelist_lint_free(linter);
  return result;
}


}  // extern "C"
