// Weighted fragments of a text cut at stop strings, as the n-gram tools take
// them: byte ranges of texts held in a pool, each with a weight. A stop
// string either cuts a fragment in two (the part after it goes to the end of
// the list) or is deleted from it. Cutting only narrows ranges, and the
// occurrences of a whole list of stop strings are found in one pass
// (TPatternIndex), so a text with many stop strings costs no copy or scan per
// cut. Belongs to one caller; not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

struct SFragment {
  size_t base;  // index of the text in the pool
  size_t begin;
  size_t end;
  double weight;
};

struct SHit;

class TFragmentList {
 public:
  void Add(std::string text, double weight);
  std::string_view View(const SFragment& f) const {
    return std::string_view(pool_[f.base]).substr(f.begin, f.end - f.begin);
  }
  const std::vector<SFragment>& items() const { return items_; }
  const std::vector<std::string>& pool() const { return pool_; }

  // Upper-cases every text with the system CP1251 table.
  void UpperCase();
  // Cuts every fragment at each occurrence of s; the part after an
  // occurrence goes to the end of the list, where the same pass reaches it.
  void Split(std::string_view s);
  // The same cuts, given every occurrence of s in the pool's texts (from
  // TPatternIndex): only the fragments holding one are touched, in the order
  // the scan above would reach them.
  void Split(std::string_view s, const std::vector<SHit>& hits);
  // Deletes s from every fragment until none is left (a deletion may join
  // the bytes around it into a new occurrence), in one pass per fragment.
  void Delete(std::string_view s);

 private:
  // The fragment holding position pos of text base, or -1.
  int64_t Locate(size_t base, size_t pos);
  void Index();

  std::vector<std::string> pool_;
  std::vector<SFragment> items_;
  // Non-empty fragments by (text, begin); valid while indexed_ is true.
  std::map<std::pair<size_t, size_t>, size_t> starts_;
  bool indexed_ = false;
};

// Reads "plain (phrase) 2.5 plain": the plain runs with weight 1, each
// phrase with the weight that weightOf gives the text after its ")" and one
// separator byte, up to the next blank or "(". A phrase without weight text,
// one whose weight gives nothing, "()" (the ")" then begins the next plain
// run) and the rest of the text after an unclosed "(" add no fragment. Never
// reads past the text.
void ParseWeightedFragments(const std::string& text, TFragmentList& list,
                            const std::function<std::optional<double>(std::string_view)>& weightOf);

// One occurrence of a pattern: its text in the pool and its byte position.
struct SHit {
  size_t base;
  size_t pos;
  bool operator<(const SHit& o) const { return base != o.base ? base < o.base : pos < o.pos; }
};

// Every occurrence of every pattern of a set in a fragment list's texts,
// found in one pass over the texts (patterns indexed by their first two
// bytes) instead of one scan per pattern. Rebuilt when the set changes.
class TPatternIndex {
 public:
  TPatternIndex() { single_.fill(-1); }
  // Per pattern (set order), its occurrences in ascending (text, position).
  const std::vector<std::vector<SHit>>& Find(const std::set<std::string>& patterns,
                                             const TFragmentList& fragments);

 private:
  void Build(const std::set<std::string>& patterns);
  std::set<std::string> patterns_;
  std::vector<const std::string*> byIndex_;  // into patterns_
  std::vector<uint32_t> bucketStart_;        // 65,537 offsets into bucket_, by first two bytes
  std::vector<uint32_t> bucket_;             // pattern numbers
  std::array<int32_t, 256> single_;          // number of a one-byte pattern, or -1
  std::vector<std::vector<SHit>> hits_;
};

}  // namespace core
