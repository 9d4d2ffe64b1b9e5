// Read-only context of a token inside a sentence-split list: the neighbour
// predicates that the context statistics and the sentence-learning features
// ask, the five-item window that walks a text sentence by sentence, and the
// padded numbers of the sentence table. Everything works on any sequence of
// SLemma or SCompound (token and compound vectors alike) through its
// iterators, never changes it, and is thread-safe for lists nobody writes
// meanwhile.
//
// "Real" tokens are those of kind 4 and above; markers, punctuation and
// separators are not.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "morphology/token.h"

namespace morphology {

class CVocabularyManager;

// True for the kinds sentence splitting counts as words (4 and above).
inline bool IsRealToken(int32_t kind) { return kind >= kKindRuWord; }

namespace sentence_context_internal {

inline size_t LineFeeds(const SToken& t) {
  if (t.kind != kKindSeparator) return 0;
  return static_cast<size_t>(std::count(t.text.begin(), t.text.end(), '\n'));
}

// Kinds that the sentence window shows: markers, punctuation, words.
inline bool InWindow(int32_t kind) {
  return kind == kKindSentenceBegin || kind == kKindSentenceEnd || kind == kKindPunct ||
         kind == kKindRuWord || kind == kKindEngWord;
}

}  // namespace sentence_context_internal

// Going right (left) from it, separators skipped, the first other token is
// punctuation whose text is mark.
template <class List>
bool hasPunctToTheRight(const List& list, typename List::const_iterator it, std::string_view mark) {
  if (it == list.end()) return false;
  for (++it; it != list.end(); ++it) {
    if (it->kind != kKindSeparator) return it->kind == kKindPunct && it->text == mark;
  }
  return false;
}

template <class List>
bool hasPunctToTheLeft(const List& list, typename List::const_iterator it, std::string_view mark) {
  while (it != list.begin()) {
    --it;
    if (it->kind != kKindSeparator) return it->kind == kKindPunct && it->text == mark;
  }
  return false;
}

// The token right after (before) it is a separator holding at least
// minLineFeeds line feeds.
template <class List>
bool separatorToTheRight(const List& list, typename List::const_iterator it, size_t minLineFeeds) {
  if (it == list.end() || ++it == list.end() || it->kind != kKindSeparator) return false;
  return sentence_context_internal::LineFeeds(*it) >= minLineFeeds;
}

template <class List>
bool separatorToTheLeft(const List& list, typename List::const_iterator it, size_t minLineFeeds) {
  if (it == list.begin() || (--it)->kind != kKindSeparator) return false;
  return sentence_context_internal::LineFeeds(*it) >= minLineFeeds;
}

template <class List>
bool hasSpaceToTheRight(const List& list, typename List::const_iterator it) {
  return separatorToTheRight(list, it, 0);
}
template <class List>
bool hasSpaceToTheLeft(const List& list, typename List::const_iterator it) {
  return separatorToTheLeft(list, it, 0);
}
template <class List>
bool hasLFToTheRight(const List& list, typename List::const_iterator it) {
  return separatorToTheRight(list, it, 1);
}
template <class List>
bool hasLFToTheLeft(const List& list, typename List::const_iterator it) {
  return separatorToTheLeft(list, it, 1);
}
template <class List>
bool has2LFToTheRight(const List& list, typename List::const_iterator it) {
  return separatorToTheRight(list, it, 2);
}
template <class List>
bool has2LFToTheLeft(const List& list, typename List::const_iterator it) {
  return separatorToTheLeft(list, it, 2);
}

// it begins a sentence, or going right the next sentence begins before any
// other real token.
template <class List>
bool IsSentEnd(const List& list, typename List::const_iterator it) {
  if (it == list.end()) return false;
  if (it->sentence != 0) return true;
  for (++it; it != list.end(); ++it) {
    if (it->sentence != 0) return true;
    if (IsRealToken(it->kind)) return false;
  }
  return false;
}

// The first real token after (before) it, or the end of the list.
template <class List>
typename List::const_iterator nextToken(const List& list, typename List::const_iterator it) {
  if (it == list.end()) return it;
  for (++it; it != list.end(); ++it) {
    if (IsRealToken(it->kind)) return it;
  }
  return list.end();
}

template <class List>
typename List::const_iterator prevToken(const List& list, typename List::const_iterator it) {
  while (it != list.begin()) {
    --it;
    if (IsRealToken(it->kind)) return it;
  }
  return list.end();
}

// Real tokens passed, from it itself, before one that begins a sentence; -1
// when no sentence begins on that side.
template <class List>
int sentBegToTheRight(const List& list, typename List::const_iterator it) {
  int passed = 0;
  for (; it != list.end(); ++it) {
    if (!IsRealToken(it->kind)) continue;
    if (it->sentence != 0) return passed;
    ++passed;
  }
  return -1;
}

template <class List>
int sentBegToTheLeft(const List& list, typename List::const_iterator it) {
  if (it == list.end()) {
    if (it == list.begin()) return -1;
    --it;
  }
  int passed = 0;
  while (true) {
    if (IsRealToken(it->kind)) {
      if (it->sentence != 0) return passed;
      ++passed;
    }
    if (it == list.begin()) return -1;
    --it;
  }
}

// Real tokens passed, from it itself in the given direction, before the
// first real token whose first reading satisfies isWanted (a verb, a
// nominative); tokens without readings count as passed. 0xFFFFFFFF when none.
template <class List, class Predicate>
uint32_t pathToReading(const List& list, typename List::const_iterator it, bool toTheRight,
                       Predicate isWanted) {
  uint32_t passed = 0;
  auto visit = [&](const auto& t) {
    if (!IsRealToken(t.kind)) return false;
    if (!t.readings.empty() && isWanted(t.readings.front())) return true;
    ++passed;
    return false;
  };
  if (toTheRight) {
    for (; it != list.end(); ++it) {
      if (visit(*it)) return passed;
    }
    return UINT32_MAX;
  }
  if (it == list.end()) {
    if (it == list.begin()) return UINT32_MAX;
    --it;
  }
  while (true) {
    if (visit(*it)) return passed;
    if (it == list.begin()) return UINT32_MAX;
    --it;
  }
}

// A reading whose Russian grammar code begins with a letter from к to ц.
bool isVerb(const CVocabularyManager& vocabulary, const SMorphInfo& reading);
// A reading whose Russian grammar code is a letter from а to щ followed by а.
bool isNominative(const CVocabularyManager& vocabulary, const SMorphInfo& reading);

template <class List>
uint32_t pathToVerb(const List& list, typename List::const_iterator it, bool toTheRight,
                    const CVocabularyManager& vocabulary) {
  return pathToReading(list, it, toTheRight,
                       [&](const SMorphInfo& r) { return isVerb(vocabulary, r); });
}

template <class List>
uint32_t pathToNominative(const List& list, typename List::const_iterator it, bool toTheRight,
                          const CVocabularyManager& vocabulary) {
  return pathToReading(list, it, toTheRight,
                       [&](const SMorphInfo& r) { return isNominative(vocabulary, r); });
}

// The sentence window: cur with two neighbours on each side, over markers,
// punctuation and words only; it never crosses a sentence end marker. Walk a
// text with scanInitialize and then scanNext until cur is the end.
template <class List>
typename List::const_iterator scanStep(const List& list, typename List::const_iterator from) {
  if (from == list.end() || from->kind == kKindSentenceEnd) return list.end();
  for (++from; from != list.end(); ++from) {
    if (sentence_context_internal::InWindow(from->kind)) return from;
  }
  return list.end();
}

template <class List>
void scanInitialize(const List& list, typename List::const_iterator& cur,
                    typename List::const_iterator prev[2], typename List::const_iterator next[2]) {
  prev[0] = prev[1] = list.end();
  cur = std::find_if(list.begin(), list.end(),
                     [](const auto& t) { return t.kind == kKindSentenceBegin; });
  next[0] = scanStep(list, cur);
  next[1] = scanStep(list, next[0]);
}

// Moves the window one item on and returns the new next[1].
template <class List>
typename List::const_iterator scanNext(const List& list, typename List::const_iterator& cur,
                                       typename List::const_iterator prev[2],
                                       typename List::const_iterator next[2]) {
  if (cur != list.end() && cur->kind == kKindSentenceEnd) {
    prev[0] = prev[1] = list.end();
    cur = std::find_if(std::next(cur), list.end(),
                       [](const auto& t) { return t.kind == kKindSentenceBegin; });
    next[0] = scanStep(list, cur);
    next[1] = scanStep(list, next[0]);
    return next[1];
  }
  prev[1] = prev[0];
  prev[0] = cur;
  cur = next[0];
  next[0] = next[1];
  next[1] = scanStep(list, next[1]);
  return next[1];
}

// Decimal text of value, filled on the right with fill up to width bytes.
std::string extendRight(int64_t value, size_t width, char fill);

}  // namespace morphology
