/*
 * Checks that cutting texts at occurrences found in one pass leaves the same pieces as searching
 * for each pattern separately, and that deletion also catches occurrences it creates. In the
 * random test two lists get equal texts; the lookup must read the indexed list while it is still
 * uncut, and its hits are then used up pattern by pattern.
 */
#include "core/text_fragments.h"

#include <gtest/gtest.h>

#include <random>

namespace core {
namespace {

std::string Describe(const TFragmentList& list) {
  std::string out;
  for (const SFragment& f : list.items()) out += "[" + std::string(list.View(f)) + "]";
  return out;
}

// The one-pass cuts must give the same fragments in the same order as the
// plain scan of every fragment per pattern, overlapping occurrences and
// tails that hold further occurrences included.
TEST(FragmentListTest, IndexedCutsMatchThePlainScan) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(20260417);
  // A is listed twice so that runs such as "AAA" turn up often, where a pattern "AA" overlaps
  // itself.
  const std::string alphabet = "AAB, ";
  for (int round = 0; round < 500; ++round) {
    std::set<std::string> patterns;
    const int count = 1 + static_cast<int>(random() % 4);
    for (int p = 0; p < count; ++p) {
      std::string pattern;
      const int length = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < length; ++k) pattern += alphabet[random() % alphabet.size()];
      patterns.insert(pattern);
    }
    TFragmentList plain, indexed;
    std::string texts;
    const int parts = 1 + static_cast<int>(random() % 3);
    for (int t = 0; t < parts; ++t) {
      std::string text;
      const int length = static_cast<int>(random() % 40);
      for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
      plain.Add(text, 1.0);
      indexed.Add(text, 1.0);
      texts += "|" + text;
    }
    TPatternIndex index;
    const auto& hits = index.Find(patterns, indexed);
    size_t k = 0;
    // Hits are taken by position, so k has to advance in the set's sorted order.
    for (const std::string& pattern : patterns) {
      plain.Split(pattern);
      indexed.Split(pattern, hits[k++]);
    }
    std::string names;
    for (const std::string& p : patterns) names += "'" + p + "' ";
    SCOPED_TRACE("texts " + texts + " patterns " + names);
    ASSERT_EQ(Describe(indexed), Describe(plain));
  }
}

// Taking out the inner "<>" of "<<<>>>" leaves "<<>>", then "<>", then nothing.
TEST(FragmentListTest, DeleteRemovesJoinedOccurrences) {
  TFragmentList list;
  list.Add("x<<<>>>y<>", 1.0);
  list.Delete("<>");
  EXPECT_EQ(Describe(list), "[xy]");
}

}  // namespace
}  // namespace core
