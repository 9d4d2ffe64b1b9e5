/*
 * Keeps the texts of a fragment list in a pool and describes each fragment as a byte range of one
 * of them, so a cut only moves range ends and appends a range. ParseWeightedFragments fills the
 * list, after which stop strings are cut or deleted. Cutting by precomputed hits takes its
 * occurrences from TPatternIndex and finds the fragments through an ordered map of range starts.
 * Hits name pool texts and positions, so they must be found again once Delete or UpperCase has
 * changed what the fragments show.
 */
#include "core/text_fragments.h"

#include <algorithm>

#include "core/cp1251.h"

namespace core {

void TFragmentList::Add(std::string text, double weight) {
  indexed_ = false;
  pool_.push_back(std::move(text));
  items_.push_back({pool_.size() - 1, 0, pool_.back().size(), weight});
}

// One byte replaces one byte, so ranges and the start map stay valid.
void TFragmentList::UpperCase() {
  for (std::string& text : pool_)
    for (char& c : text) c = static_cast<char>(UpperCp1251(static_cast<unsigned char>(c)));
}

void TFragmentList::Split(std::string_view s) {
  indexed_ = false;
  for (size_t k = 0; k < items_.size(); ++k) {
    const size_t at = View(items_[k]).find(s);
    if (at == std::string_view::npos) continue;
    // Copied, not referenced: the push_back below may move items_. "a,b,c" cut at "," becomes
    // [0,1) and [2,5), then [2,5) becomes [2,3) and [4,5).
    SFragment tail = items_[k];
    tail.begin = items_[k].begin + at + s.size();
    items_[k].end = items_[k].begin + at;
    // The part before the first occurrence holds none; only the tail is
    // searched again, when the loop reaches it at the end of the list.
    items_.push_back(tail);
  }
}

// The output works as a stack: after each byte, a tail equal to s is dropped. Deleting "ab" from
// "aabb" pushes a, a, b, drops "ab", then the last b meets the remaining a and the result is
// empty.
void TFragmentList::Delete(std::string_view s) {
  indexed_ = false;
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
    // The pool may move its strings here, so view must not be used afterwards. The old text stays
    // in the pool, as other fragments may still point into it.
    pool_.push_back(std::move(out));
    f = {pool_.size() - 1, 0, pool_.back().size(), f.weight};
  }
}

void ParseWeightedFragments(
    const std::string& text, TFragmentList& list,
    const std::function<std::optional<double>(std::string_view)>& weightOf) {
  auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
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
    if (i == inner) continue;  // "()": the ")" begins the next plain run
    if (i >= n) break;         // no ")": the rest is dropped
    std::string phrase = text.substr(inner, i - inner);
    // The ")" may be the last byte, hence the limit; the weight is then empty and the phrase is
    // skipped.
    i = std::min(n, i + 2);  // ")" and the separator after it
    const size_t weightStart = i;
    while (i < n && !isBlank(text[i]) && text[i] != '(') ++i;
    const std::string_view weight(text.data() + weightStart, i - weightStart);
    // Only a blank is consumed; a "(" stays to open the next phrase.
    if (i < n && isBlank(text[i])) ++i;
    if (weight.empty()) continue;
    if (const std::optional<double> value = weightOf(weight)) list.Add(std::move(phrase), *value);
  }
}

void TFragmentList::Index() {
  starts_.clear();
  for (size_t k = 0; k < items_.size(); ++k)
    if (items_[k].begin < items_[k].end) starts_[{items_[k].base, items_[k].begin}] = k;
  indexed_ = true;
}

// Ranges of one text never overlap, so only the nearest start at or before pos can hold it.
int64_t TFragmentList::Locate(size_t base, size_t pos) {
  auto it = starts_.upper_bound({base, pos});
  if (it == starts_.begin()) return -1;
  --it;
  if (it->first.first != base) return -1;
  const SFragment& f = items_[it->second];
  return pos < f.end ? static_cast<int64_t>(it->second) : -1;
}

void TFragmentList::Split(std::string_view s, const std::vector<SHit>& hits) {
  if (hits.empty()) return;
  if (!indexed_) Index();
  // The first occurrence lying whole inside fragment f, if any.
  auto firstInside = [&](const SFragment& f) -> const SHit* {
    // Hits must be sorted. If the first one at or after f.begin runs past f.end, every later one
    // does too.
    const auto h = std::lower_bound(hits.begin(), hits.end(), SHit{f.base, f.begin});
    if (h == hits.end() || h->base != f.base || h->pos + s.size() > f.end) return nullptr;
    return &*h;
  };
  std::vector<size_t> queue;
  for (const SHit& hit : hits) {
    const int64_t k = Locate(hit.base, hit.pos);
    // An occurrence lying across an earlier cut is no longer whole in any fragment and is ignored.
    if (k >= 0 && hit.pos + s.size() <= items_[static_cast<size_t>(k)].end)
      queue.push_back(static_cast<size_t>(k));
  }
  // Hits come in text order, but the scan goes by list number; a fragment with several hits is
  // queued once.
  std::sort(queue.begin(), queue.end());
  queue.erase(std::unique(queue.begin(), queue.end()), queue.end());
  // The scan walks the list in order and reaches the appended tails last,
  // in the order they were made: so does this queue.
  for (size_t q = 0; q < queue.size(); ++q) {
    const size_t k = queue[q];
    const SHit* hit = firstInside(items_[k]);
    if (hit == nullptr) continue;
    SFragment tail = items_[k];
    tail.begin = hit->pos + s.size();
    items_[k].end = hit->pos;
    // The left part keeps its start as key, so the map changes only when that part becomes empty.
    if (items_[k].begin == items_[k].end) starts_.erase({items_[k].base, items_[k].begin});
    items_.push_back(tail);
    if (tail.begin < tail.end) starts_[{tail.base, tail.begin}] = items_.size() - 1;
    if (firstInside(tail) != nullptr) queue.push_back(items_.size() - 1);
  }
}

void TPatternIndex::Build(const std::set<std::string>& patterns) {
  patterns_ = patterns;
  byIndex_.clear();
  single_.fill(-1);
  auto pairOf = [](const std::string& p) {
    return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) << 8 |
           static_cast<unsigned char>(p[1]);
  };
  // Patterns of two bytes or more, bucketed by their first two bytes.
  bucketStart_.assign(65537, 0);
  // Counts go one slot higher, so the running sum turns them into starts: two patterns in one
  // bucket and one in the next give 0, 2 and the end 3.
  for (const std::string& pattern : patterns_)
    if (pattern.size() > 1) ++bucketStart_[pairOf(pattern) + 1];
  for (size_t pair = 1; pair < bucketStart_.size(); ++pair)
    bucketStart_[pair] += bucketStart_[pair - 1];
  bucket_.assign(bucketStart_.back(), 0);
  std::vector<uint32_t> fill(bucketStart_.begin(), bucketStart_.end() - 1);
  uint32_t k = 0;
  for (const std::string& pattern : patterns_) {
    // A pattern's number is its place in the set; an empty pattern takes a number too, but enters
    // no bucket and gets no hits.
    byIndex_.push_back(&pattern);
    if (pattern.size() == 1)
      single_[static_cast<unsigned char>(pattern[0])] = static_cast<int32_t>(k);
    else if (pattern.size() > 1)
      bucket_[fill[pairOf(pattern)]++] = k;
    ++k;
  }
}

const std::vector<std::vector<SHit>>& TPatternIndex::Find(const std::set<std::string>& patterns,
                                                          const TFragmentList& fragments) {
  // The emptiness test matters on a first call with an empty set, which equals the initial
  // patterns_ while the tables are still unbuilt.
  if (bucketStart_.empty() || patterns != patterns_) Build(patterns);
  hits_.resize(byIndex_.size());
  // Clearing list by list keeps their memory; the result returned earlier is overwritten.
  for (auto& h : hits_) h.clear();
  const std::vector<std::string>& pool = fragments.pool();
  for (size_t base = 0; base < pool.size(); ++base) {
    const std::string& text = pool[base];
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) {
      if (single_[b[i]] >= 0) hits_[static_cast<size_t>(single_[b[i]])].push_back({base, i});
      if (i + 1 >= text.size()) break;
      const uint32_t pair = uint32_t{b[i]} << 8 | b[i + 1];
      for (uint32_t n = bucketStart_[pair]; n < bucketStart_[pair + 1]; ++n) {
        const std::string& pattern = *byIndex_[bucket_[n]];
        // Overlapping occurrences are all recorded: "aa" in "aaa" gives 0 and 1.
        if (text.compare(i, pattern.size(), pattern) == 0) hits_[bucket_[n]].push_back({base, i});
      }
    }
  }
  return hits_;
}

}  // namespace core
