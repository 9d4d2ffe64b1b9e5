// The fragments of one text on its way to n-grams: byte ranges of texts held
// in a pool, each with a weight. Stop symbols and stop words cut fragments
// (or, for stop symbols, may be deleted from them); splitting only narrows
// ranges, so a text with many stop symbols costs no copy per cut. Belongs to
// one call; not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace clusterizer::internal {

struct SFragment {
  size_t base;  // index of the text in the pool
  size_t begin;
  size_t end;
  double weight;
};

class TFragmentList {
 public:
  void Add(std::string text, double weight);
  std::string_view View(const SFragment& f) const {
    return std::string_view(pool_[f.base]).substr(f.begin, f.end - f.begin);
  }
  const std::vector<SFragment>& items() const { return items_; }
  const std::vector<std::string>& pool() const { return pool_; }

  void UpperCase();
  // Cuts every fragment at each occurrence of s; the part after an
  // occurrence goes to the end of the list, where the same pass reaches it.
  void Split(std::string_view s);
  // Deletes s from every fragment until none is left (a deletion may join
  // the bytes around it into a new occurrence), in one pass per fragment.
  void Delete(std::string_view s);

 private:
  std::vector<std::string> pool_;
  std::vector<SFragment> items_;
};

// "plain (phrase) 2.5 plain" gives the plain runs with weight 1 and the
// phrase with weight 2.5; a phrase without a weight, and the rest of the
// text after an unclosed "(", are dropped. Never reads past the text.
void ParseWeightedFragments(const std::string& text, TFragmentList& list);

// Which words of a set occur in a fragment list's texts, found in one pass
// over the texts (words indexed by their first two bytes) instead of one scan
// per word. Rebuilt when the set changes.
class TStopWordIndex {
 public:
  TStopWordIndex() { single_.fill(-1); }
  // One flag per word of the set, in set order.
  std::vector<bool> Present(const std::set<std::string>& words, const TFragmentList& fragments);

 private:
  void Build(const std::set<std::string>& words);
  std::set<std::string> words_;
  std::vector<const std::string*> byIndex_;  // into words_
  std::unordered_map<uint16_t, std::vector<uint32_t>> pairs_;
  std::array<int32_t, 256> single_;  // index of a one-byte word, or -1
};

}  // namespace clusterizer::internal
