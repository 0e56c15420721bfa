#include "nodelist/pairing.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nodelist/checker.h"

namespace {

// More candidates than any real archive holds: past this the choice is
// refused, so that memory stays bounded whatever the archive.
constexpr std::size_t kMaxCandidates = 4096;

struct Candidate {
  std::size_t index;
  std::string name;
  std::string first_line;
  bool fingerprinted = false;
  nodelist_check_result check{};
  unsigned long long size = 0;
};

struct Fingerprint {
  tamrel::nodelist::Checker checker;
  unsigned long long size = 0;
  static int feed(void* self, const unsigned char* data, std::size_t size) {
    auto* f = static_cast<Fingerprint*>(self);
    f->size += size;
    f->checker.feed(data, size);
    return 1;
  }
};

bool fingerprint(tamrel_input* input, Candidate* c) {
  Fingerprint f;
  if (tamrel_input_pump(input, Fingerprint::feed, &f) != 0) return false;
  c->check = f.checker.result();
  c->size = f.size;
  c->fingerprinted = true;
  return true;
}

bool same(const Candidate& a, const Candidate& b) {
  return a.size == b.size && a.check.has_header_crc == b.check.has_header_crc &&
         a.check.header_crc == b.check.header_crc && a.check.body_crc == b.check.body_crc;
}

void set_detail(tamrel_pair* pair, const std::string& text) {
  std::snprintf(pair->detail, sizeof pair->detail, "%s", text.c_str());
}

std::string kind_name(nodelist_kind kind) {
  switch (kind) {
    case NODELIST_KIND_LIST: return "nodelist";
    case NODELIST_KIND_DIFF: return "nodediff";
    default: return "other";
  }
}

// Collects the candidates of one side: every document of the kind wanted
// (an archive), or the one document (a plain operand, left unread).
// Returns false with pair filled when the side cannot serve.
bool collect(tamrel_input* input, int side, nodelist_kind wanted, std::vector<Candidate>* out,
             tamrel_pair* pair) {
  tamrel_document d;
  std::string others;
  for (;;) {
    const int r = tamrel_input_next(input, &d);
    if (r < 0) {
      pair->status = TAMREL_PAIR_ERROR;
      pair->side = side;
      return false;
    }
    if (r == 0) break;
    const bool archived = tamrel_input_is_archive(input) != 0;
    if (!archived || d.kind == wanted) {
      if (out->size() == kMaxCandidates) {
        pair->status = TAMREL_PAIR_TOO_MANY;
        pair->side = side;
        set_detail(pair, "more than " + std::to_string(kMaxCandidates) + " " + kind_name(wanted) + "s");
        return false;
      }
      out->push_back({d.index, d.member ? d.member : "", std::string(d.first_line, d.first_line_length)});
    } else if (others.size() < sizeof pair->detail) {
      // A compressed single file has no member name: it is what it holds.
      others += (others.empty() ? "" : ", ") +
                (d.member ? std::string(d.member) + " (" + kind_name(nodelist_kind_of(&d)) + ")" : "a " + kind_name(nodelist_kind_of(&d)));
    }
    if (!archived) return true;
  }
  if (out->empty()) {
    pair->status = TAMREL_PAIR_MISSING;
    pair->side = side;
    set_detail(pair, others.empty() ? std::string("nothing") : others);
    return false;
  }
  if (tamrel_input_restart(input) != 0) {
    pair->status = TAMREL_PAIR_ERROR;
    pair->side = side;
    return false;
  }
  return true;
}

// Fingerprints the candidates of an archived side that fit, and says
// whether they all hold the same; the first is the one chosen.
bool agree(tamrel_input* input, int side, std::vector<Candidate*>& fits, tamrel_pair* pair) {
  if (fits.size() < 2) return true;
  std::size_t next = 0;
  tamrel_document d;
  while (next < fits.size()) {
    const int r = tamrel_input_next(input, &d);
    if (r <= 0) {
      pair->status = TAMREL_PAIR_ERROR;
      pair->side = side;
      return false;
    }
    if (d.index != fits[next]->index) continue;
    if (!fingerprint(input, fits[next])) {
      pair->status = TAMREL_PAIR_ERROR;
      pair->side = side;
      return false;
    }
    ++next;
  }
  if (tamrel_input_restart(input) != 0) {
    pair->status = TAMREL_PAIR_ERROR;
    pair->side = side;
    return false;
  }
  std::string names;
  bool differ = false;
  for (const Candidate* c : fits) {
    names += (names.empty() ? "" : ", ") + c->name;
    differ = differ || !same(*c, *fits.front());
  }
  if (!differ) return true;
  pair->status = TAMREL_PAIR_AMBIGUOUS;
  pair->side = side;
  set_detail(pair, names);
  return false;
}

}  // namespace

extern "C" int tamrel_pair_inputs(tamrel_input* old_list, tamrel_input* diff, tamrel_pair* pair) {
  if (old_list == nullptr || diff == nullptr || pair == nullptr) return -1;
  std::memset(pair, 0, sizeof *pair);
  std::vector<Candidate> lists, diffs;
  if (!collect(old_list, 0, NODELIST_KIND_LIST, &lists, pair)) return 0;
  if (!collect(diff, 1, NODELIST_KIND_DIFF, &diffs, pair)) return 0;

  std::vector<Candidate*> list_fits, diff_fits;
  for (Candidate& l : lists) {
    bool fits = false;
    for (Candidate& d : diffs) {
      if (l.first_line != d.first_line) continue;
      fits = true;
      bool seen = false;
      for (const Candidate* c : diff_fits) seen = seen || c == &d;
      if (!seen) diff_fits.push_back(&d);
    }
    if (fits) list_fits.push_back(&l);
  }
  if (list_fits.empty()) {
    pair->status = TAMREL_PAIR_UNRELATED;
    return 0;
  }
  if (tamrel_input_is_archive(old_list) && !agree(old_list, 0, list_fits, pair)) return 0;
  if (tamrel_input_is_archive(diff) && !agree(diff, 1, diff_fits, pair)) return 0;
  pair->status = TAMREL_PAIR_OK;
  pair->old_index = list_fits.front()->index;
  pair->diff_index = diff_fits.front()->index;
  return 0;
}
