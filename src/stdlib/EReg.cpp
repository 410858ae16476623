/*
 * Compiles a pattern once and runs it over texts, with PCRE2's match data kept in the object
 * between calls. find is the one place that runs a match; it fills the offsets that groupStart and
 * groupEnd read, against the text copied into subject_. match and matchSub leave that result for
 * the matched methods, which raise an error while matched_ is false. split, replace and map walk
 * the text with find and then findNext, and clear matched_ when they finish. Calls overwrite this
 * state, so two threads must not use one object at once.
 */
#include "stdlib/EReg.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <vector>

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "core/Record.h"

namespace brindle::sys {

namespace {

std::string pcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

// The JIT's stack, one per thread: a match context is shared by every expression, and a stack
// must not be used by two matches at once.
pcre2_jit_stack* threadJitStack(void*) {
  // Made on a thread's first use and freed when that thread ends; it starts at 32 KiB and may grow
  // to 1 MiB.
  struct Stack {
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    ~Stack() {
      if (stack) pcre2_jit_stack_free(stack);
    }
  };
  thread_local Stack s;
  return s.stack;
}

// The limits every match runs under.
pcre2_match_context* matchContext() {
  static pcre2_match_context* context = [] {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(c, EReg::kMatchLimit);
    pcre2_set_depth_limit(c, EReg::kDepthLimit);
    // A callback instead of a stack: PCRE2 calls it on the matching thread, which so gets its own
    // stack.
    pcre2_jit_stack_assign(c, threadJitStack, nullptr);
    return c;
  }();
  return context;
}

bool jitAvailable() {
  static const bool available = [] {
    uint32_t jit = 0;
    return pcre2_config(PCRE2_CONFIG_JIT, &jit) >= 0 && jit == 1;
  }();
  return available;
}

}  // namespace

const ClassInfo& EReg::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<EReg>("brindle.sys.EReg")
          .constructor([](Args a) -> ObjectPtr {
            const Value& pattern = arg<Value>(a, 0);
            if (!pattern.isString()) throw Error("EReg expects a pattern string");
            return std::make_shared<EReg>(pattern.str(), arg<std::string>(a, 1));
          })
          .method("match", [](EReg& r, Args a) { return r.match(arg<Value>(a, 0).str()); })
          .method("matchSub",
                  [](EReg& r, Args a) {
                    int64_t len = a.size() > 2 && !a[2].isNull() ? arg<int64_t>(a, 2) : -1;
                    return r.matchSub(arg<Value>(a, 0).str(), arg<int64_t>(a, 1), len);
                  })
          .method("matched", &EReg::matched)
          .method("matchedLeft", &EReg::matchedLeft)
          .method("matchedRight", &EReg::matchedRight)
          .method("matchedPos", &EReg::matchedPos)
          .method("split", [](EReg& r, Args a) { return r.split(arg<Value>(a, 0).str()); })
          .method("replace",
                  [](EReg& r, Args a) { return r.replace(arg<Value>(a, 0).str(), arg<std::string>(a, 1)); })
          .method("map", [](EReg& r, Args a) { return r.map(arg<Value>(a, 0).str(), arg<FunctionPtr>(a, 1)); })
          .property("global", &EReg::global)
          .build();
  return info;
}

EReg::EReg(std::string_view pattern, std::string_view options) {
  uint32_t flags = 0;
  for (char c : options) {
    switch (c) {
      case 'i': flags |= PCRE2_CASELESS; break;
      case 'm': flags |= PCRE2_MULTILINE; break;
      case 's': flags |= PCRE2_DOTALL; break;
      case 'u': flags |= PCRE2_UTF | PCRE2_UCP; utf_ = true; break;
      case 'g': global_ = true; break;
      default: throw Error(std::string("Unknown regular expression option '") + c + "'");
    }
  }
  int code = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &code,
                        &offset, nullptr);
  if (!code_) {
    throw Error("Invalid regular expression /" + std::string(pattern) + "/ at offset " +
                std::to_string(offset) + ": " + pcreMessage(code));
  }
  if (jitAvailable()) pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // else the interpreter runs
  pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups_);
  // Sized for this pattern: an offset pair for the whole match and one for each of the groups_
  // groups. groupStart and groupEnd rely on that.
  data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  if (!data_) {
    // A destructor does not run for an object whose constructor throws, so the code is freed here.
    pcre2_code_free(code_);
    throw Error("Out of memory for a regular expression");
  }
}

EReg::~EReg() {
  pcre2_match_data_free(data_);
  pcre2_code_free(code_);
}

// `end` is passed as the length of the text, so `$` can match there, while `start` is only an
// offset: a lookbehind still sees the bytes before it. Failures other than "no match" are raised,
// so a scan cannot mistake a reached limit for the end of the matches.
bool EReg::find(size_t start, size_t end, bool notEmptyAt) {
  // Anchored, so that this try covers only the place `start`; findNext moves on itself when it
  // fails.
  uint32_t opts = notEmptyAt ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject_.data()), end, start, opts, data_,
                       matchContext());
  if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return false;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
      rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    throw Error("Regular expression gave up: " + pcreMessage(rc));
  }
  if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) {
    throw Error("Invalid UTF-8 at offset " + std::to_string(pcre2_get_startchar(data_)) + ": " +
                pcreMessage(rc));
  }
  if (rc < 0) throw Error("Regular expression failed: " + pcreMessage(rc));
  return true;
}

// Needs the offsets of a successful match still in the match data. With g, x* on "axb" matches
// empty at 0, "x" at 1, empty at 2 and empty at 3, so replacing by "-" gives "-a--b-".
bool EReg::findNext(size_t end) {
  size_t last = groupEnd(0);
  if (groupStart(0) != last) return find(last, end, false);
  // After an empty match, the next one may start at the same place only if it is not empty;
  // otherwise the scan moves on by one character.
  if (last >= end) return false;
  if (find(last, end, true)) return true;
  size_t next = last + 1;
  // Bytes of the form 10xxxxxx continue a character, and a search must not start inside one. After
  // an empty match before a two-byte character at 0, next goes from 1 to 2.
  if (utf_) {
    while (next < end && (static_cast<unsigned char>(subject_[next]) & 0xC0) == 0x80) ++next;
  }
  // next may equal end: an empty match at the very end still counts.
  return next <= end && find(next, end, false);
}

bool EReg::match(std::string_view s) {
  subject_.assign(s);
  matched_ = find(0, subject_.size(), false);
  return matched_;
}

bool EReg::matchSub(std::string_view s, int64_t pos, int64_t len) {
  if (pos < 0 || static_cast<uint64_t>(pos) > s.size()) throw Error("matchSub: position out of range");
  // In a text of 10 bytes, pos 4 with len 3 ends at 7, and with len 20 at 10.
  size_t end = len < 0 ? s.size() : std::min(s.size(), static_cast<size_t>(pos) + static_cast<size_t>(len));
  // The whole text is kept, not just the part searched, so positions count from its start and
  // matchedRight runs to its real end.
  subject_.assign(s);
  matched_ = find(static_cast<size_t>(pos), end, false);
  return matched_;
}

size_t EReg::groupStart(int n) const { return pcre2_get_ovector_pointer(data_)[2 * n]; }
size_t EReg::groupEnd(int n) const { return pcre2_get_ovector_pointer(data_)[2 * n + 1]; }

void EReg::requireMatch() const {
  if (!matched_) throw Error("No regular expression match");
}

Value EReg::matched(int64_t n) const {
  requireMatch();
  if (n < 0 || n > static_cast<int64_t>(groups_)) throw Error("Invalid group " + std::to_string(n));
  size_t start = groupStart(static_cast<int>(n));
  // A group that matched an empty text gives an empty string instead of null.
  if (start == PCRE2_UNSET) return {};
  return Value(std::string_view(subject_).substr(start, groupEnd(static_cast<int>(n)) - start));
}

std::string EReg::matchedLeft() const {
  requireMatch();
  return subject_.substr(0, groupStart(0));
}

std::string EReg::matchedRight() const {
  requireMatch();
  return subject_.substr(groupEnd(0));
}

Value EReg::matchedPos() const {
  requireMatch();
  auto start = static_cast<int64_t>(groupStart(0));
  return Record::make({{"pos", start}, {"len", static_cast<int64_t>(groupEnd(0)) - start}});
}

// Gives one part more than the matches it used: "a,b,c" split at a comma gives "a" and "b,c"
// without g, and three parts with it. A text without a match comes back as the single part.
Value EReg::split(std::string_view s) {
  subject_.assign(s);
  auto parts = Array::make();
  size_t from = 0;
  bool found = find(0, subject_.size(), false);
  while (found) {
    parts->push(Value(std::string_view(subject_).substr(from, groupStart(0) - from)));
    from = groupEnd(0);
    if (!global_) break;
    found = findNext(subject_.size());
  }
  parts->push(Value(std::string_view(subject_).substr(from)));
  matched_ = false;
  return parts;
}

// Expands $0 to $9 and $$. Only one digit is read, so $12 is group 1 followed by "2". A $ at the
// end, before another character or before a number above groups_ stays: with one group, "$2" is
// copied unchanged.
void EReg::appendReplacement(std::string& out, std::string_view by) const {
  for (size_t i = 0; i < by.size(); ++i) {
    char c = by[i];
    if (c != '$' || i + 1 >= by.size()) {
      out += c;
      continue;
    }
    char d = by[i + 1];
    if (d == '$') {
      out += '$';
      ++i;
    } else if (d >= '0' && d <= '9' && static_cast<uint32_t>(d - '0') <= groups_) {
      int n = d - '0';
      size_t start = groupStart(n);
      if (start != PCRE2_UNSET) out.append(subject_, start, groupEnd(n) - start);
      ++i;
    } else {
      out += c;
    }
  }
}

std::string EReg::replace(std::string_view s, std::string_view by) {
  subject_.assign(s);
  std::string out;
  out.reserve(s.size());
  size_t from = 0;
  bool found = find(0, subject_.size(), false);
  while (found) {
    out.append(subject_, from, groupStart(0) - from);
    appendReplacement(out, by);
    from = groupEnd(0);
    if (!global_) break;
    found = findNext(subject_.size());
  }
  out.append(subject_, from);
  // The match data now describe the scan's last try, so the matched methods must refuse to read
  // them.
  matched_ = false;
  return out;
}

std::string EReg::map(std::string_view s, const FunctionPtr& f) {
  if (!f) throw Error("EReg.map expects a function");
  // The callback may change subject_, so the text is read from this copy.
  std::string subject(s);
  subject_ = subject;
  std::string out;
  size_t from = 0;
  size_t slots = 2 * (static_cast<size_t>(groups_) + 1);
  std::vector<PCRE2_SIZE> saved(slots);
  // Stays set while f runs, so the callback can read the current match through matched and the
  // others.
  matched_ = find(0, subject.size(), false);
  while (matched_) {
    out.append(subject, from, groupStart(0) - from);
    from = groupEnd(0);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
    std::copy(ovector, ovector + slots, saved.begin());
    const Value self[] = {Value(shared_from_this())};
    out += f->call(self).toString();
    if (!global_) break;
    // The callback may have used this object for matches of its own: the scan goes on from
    // the match it was given.
    subject_ = subject;
    std::copy(saved.begin(), saved.end(), pcre2_get_ovector_pointer(data_));
    matched_ = findNext(subject.size());
  }
  out.append(subject, from);
  matched_ = false;
  return out;
}

}  // namespace brindle::sys
