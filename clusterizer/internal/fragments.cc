#include "clusterizer/internal/fragments.h"

#include <algorithm>

#include "clusterizer/internal/c_numbers.h"
#include "clusterizer/ngram.h"

namespace clusterizer::internal {

void TFragmentList::Add(std::string text, double weight) {
  pool_.push_back(std::move(text));
  items_.push_back({pool_.size() - 1, 0, pool_.back().size(), weight});
}

void TFragmentList::UpperCase() {
  for (std::string& text : pool_) toupper(text);
}

void TFragmentList::Split(std::string_view s) {
  for (size_t k = 0; k < items_.size(); ++k) {
    const size_t at = View(items_[k]).find(s);
    if (at == std::string_view::npos) continue;
    SFragment tail = items_[k];
    tail.begin = items_[k].begin + at + s.size();
    items_[k].end = items_[k].begin + at;
    // The part before the first occurrence holds none; only the tail is
    // searched again, when the loop reaches it at the end of the list.
    items_.push_back(tail);
  }
}

void TFragmentList::Delete(std::string_view s) {
  for (SFragment& f : items_) {
    const std::string_view view = View(f);
    if (view.find(s) == std::string_view::npos) continue;
    std::string out;
    out.reserve(view.size());
    for (char c : view) {
      out.push_back(c);
      if (out.size() >= s.size() && std::string_view(out).substr(out.size() - s.size()) == s)
        out.resize(out.size() - s.size());
    }
    pool_.push_back(std::move(out));
    f = {pool_.size() - 1, 0, pool_.back().size(), f.weight};
  }
}

void ParseWeightedFragments(const std::string& text, TFragmentList& list) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const size_t plain = i;
    while (i < n && text[i] != '(') ++i;
    if (i > plain) list.Add(text.substr(plain, i - plain), 1.0);
    if (i >= n) break;
    ++i;  // "("
    const size_t inner = i;
    while (i < n && text[i] != ')') ++i;
    if (i == inner) continue;  // "()": the ")" opens the next plain run
    std::string phrase = text.substr(inner, i - inner);
    i = std::min(n, i + 2);  // ")" and the separator after it
    const size_t weightStart = i;
    while (i < n && !IsCSpace(static_cast<unsigned char>(text[i])) && text[i] != '(') ++i;
    const std::string_view weight(text.data() + weightStart, i - weightStart);
    if (i < n && text[i] != '(') ++i;
    if (!weight.empty()) list.Add(std::move(phrase), AtofPrefix(weight));
  }
}

void TStopWordIndex::Build(const std::set<std::string>& words) {
  words_ = words;
  byIndex_.clear();
  pairs_.clear();
  single_.fill(-1);
  uint32_t k = 0;
  for (const std::string& word : words_) {
    byIndex_.push_back(&word);
    const auto* b = reinterpret_cast<const unsigned char*>(word.data());
    if (word.size() == 1)
      single_[b[0]] = static_cast<int32_t>(k);
    else if (word.size() > 1)
      pairs_[static_cast<uint16_t>(b[0] << 8 | b[1])].push_back(k);
    ++k;
  }
}

std::vector<bool> TStopWordIndex::Present(const std::set<std::string>& words,
                                          const TFragmentList& fragments) {
  if (words != words_ || byIndex_.size() != words.size()) Build(words);
  std::vector<bool> present(words.size(), false);
  // Fragments are ranges of the pool's texts, so a word that occurs in none
  // of the texts is in no fragment.
  for (const std::string& text : fragments.pool()) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) {
      if (single_[b[i]] >= 0) present[static_cast<size_t>(single_[b[i]])] = true;
      if (i + 1 >= text.size()) break;
      const auto hit = pairs_.find(static_cast<uint16_t>(b[i] << 8 | b[i + 1]));
      if (hit == pairs_.end()) continue;
      for (uint32_t k : hit->second)
        if (!present[k] && text.compare(i, byIndex_[k]->size(), *byIndex_[k]) == 0)
          present[k] = true;
    }
  }
  return present;
}

}  // namespace clusterizer::internal
