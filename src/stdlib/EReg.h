#pragma once

#include <string>
#include <string_view>

#include "core/Function.h"
#include "core/Object.h"

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace brindle::sys {

// A Perl-compatible regular expression (PCRE2, compiled to machine code where the platform has
// a JIT). Options: i (case-insensitive), g (global: `replace` and `split` act on every match),
// m (multi-line anchors), s (dot matches line breaks), u (the pattern and the texts are UTF-8,
// classes such as \w know Unicode). Positions and lengths count bytes, from 0.
//
// Matching is bounded: a pattern that would backtrack without end stops with an error instead
// of holding the thread.
class EReg : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr uint32_t kMatchLimit = 10'000'000;
  static constexpr uint32_t kDepthLimit = 100'000;

  // A pattern that does not compile raises PCRE2's message and the offset where it failed.
  EReg(std::string_view pattern, std::string_view options);
  ~EReg() override;
  EReg(const EReg&) = delete;
  EReg& operator=(const EReg&) = delete;

  bool match(std::string_view s);
  // Matches in s from `pos`, looking at `len` bytes (all the rest when negative).
  bool matchSub(std::string_view s, int64_t pos, int64_t len = -1);
  // Group n of the last match (0 is the whole match); null for a group that took no part.
  Value matched(int64_t n) const;
  std::string matchedLeft() const;
  std::string matchedRight() const;
  // { pos, len } of the last match.
  Value matchedPos() const;
  Value split(std::string_view s);
  std::string replace(std::string_view s, std::string_view by);
  // Replaces each match (every one with g) by what `f` returns for this object.
  std::string map(std::string_view s, const FunctionPtr& f);

  bool global() const { return global_; }

 private:
  // Finds the next match in subject_ from `start`, not an empty one at `start` when
  // `notEmptyAt` is set. Fills the match data; false when there is none.
  bool find(size_t start, size_t end, bool notEmptyAt);
  // The next match of a global scan after the current one, or false.
  bool findNext(size_t end);
  size_t groupStart(int n) const;
  size_t groupEnd(int n) const;
  void requireMatch() const;
  void appendReplacement(std::string& out, std::string_view by) const;

  pcre2_real_code_8* code_ = nullptr;
  pcre2_real_match_data_8* data_ = nullptr;
  bool global_ = false;
  bool utf_ = false;
  uint32_t groups_ = 0;
  std::string subject_;  // the text of the last match
  bool matched_ = false;
};

}  // namespace brindle::sys
