#include "morphology/sentence_splitter.h"

#include <algorithm>
#include <utility>

#include "morphology/internal/vocab_file.h"
#include "morphology/sentence_context.h"

namespace morphology {
namespace {

bool IsSentencePunct(const SLemma& t) {
  return t.text.size() == 1 && (t.text[0] == '.' || t.text[0] == '!' || t.text[0] == '?');
}

bool IsDot(const SLemma& t) { return t.text.size() == 1 && t.text[0] == '.'; }

size_t LineFeeds(const SLemma& t) {
  if (t.kind != kKindSeparator) return 0;
  return static_cast<size_t>(std::count(t.text.begin(), t.text.end(), '\n'));
}

// A number or a one-letter word followed by "." is an initial. A token
// after one or more separators with a line feed begins a paragraph when it
// is an initial, or one of those separators holds a second line feed or a
// line feed followed by two spaces. Tracking the separators since the last
// other token keeps this one pass even over long runs of tags and breaks;
// the initials are told in the same pass (a token's own is known before its
// paragraph is), and the paragraph marks become their numbers as they are
// met (the markers put in later have none). One pass for the three: each
// read the whole list from memory again.
template <class Token>
void MarkInitialsAndParagraphs(std::vector<Token>& tokens) {
  bool first = true;
  bool lineBreak = false;
  bool strongBreak = false;
  uint32_t paragraph = 1;
  const size_t n = tokens.size();
  for (size_t i = 0; i < n; ++i) {
    SLemma& t = tokens[i];
    if (t.kind == kKindSeparator) {
      const size_t lf = LineFeeds(t);
      if (lf > 0) {
        lineBreak = true;
        if (lf >= 2 || t.text.find("\n  ") != std::string::npos) strongBreak = true;
      }
    } else {
      if (i + 1 < n && IsDot(tokens[i + 1]) &&
          (t.kind == kKindNumber ||
           ((t.kind == kKindRuWord || t.kind == kKindEngWord) && t.text.size() == 1))) {
        t.initial = true;
      }
      if (first || (lineBreak && (t.initial || strongBreak))) t.paragraph = 1;
      first = false;
      lineBreak = strongBreak = false;
    }
    if (t.paragraph != 0) t.paragraph = paragraph++;
  }
}

// The index of the token that ends the sentence beginning at first.
template <class Token>
size_t FindSentenceEnd(const std::vector<Token>& tokens, size_t first,
                       const std::set<std::string>& shortWords) {
  const size_t n = tokens.size();
  size_t x = first + 1;
  while (x < n) {
    const SLemma& t = tokens[x];
    const size_t after = x + 1;
    if (IsSentencePunct(t)) {
      // "?!" and the like end at their last mark.
      if (after < n && tokens[after].kind != kKindSeparator) {
        x = after;
        continue;
      }
      const SLemma& p = tokens[x - 1];
      if (shortWords.count(p.text) == 0 && !p.initial) return x;
    } else if (const size_t lineFeeds = LineFeeds(t); lineFeeds >= 2) {
      return x;
    } else if (lineFeeds == 1) {
      if (after == n || tokens[after].initial) return x;
    } else if (t.paragraph != 0) {
      return x - 1;
    }
    x = after;
  }
  return n - 1;
}

}  // namespace

void LoadShortWordVoc(const std::string& path, std::set<std::string>& shortWords) {
  std::string bytes;
  if (!internal::ReadVocabFile(path, bytes)) return;
  for (std::string& word : internal::SplitWords(bytes)) shortWords.insert(std::move(word));
}

namespace {

// Marks initials and paragraphs, and gives every sentence found to
// sentence(first, last) after numbering its first token and flagging its
// last one.
template <class Token, class Sentence>
void FindSentences(std::vector<Token>& tokens, const std::set<std::string>& shortWords,
                   Sentence&& sentence) {
  MarkInitialsAndParagraphs(tokens);
  uint32_t counter = 1;
  size_t i = 0;
  while (true) {
    while (i < tokens.size() && !IsRealToken(tokens[i].kind)) ++i;
    if (i == tokens.size()) break;
    tokens[i].sentence = counter++;
    const size_t last = FindSentenceEnd(tokens, i, shortWords);
    tokens[last].sentenceEnd = true;
    sentence(i, last);
    i = last + 1;
  }
}

template <class Token>
void Split(std::vector<Token>& tokens, const std::set<std::string>& shortWords) {
  // Find the sentences first, then insert all markers in one backward pass:
  // inserting them one by one into a vector would be quadratic.
  std::vector<std::pair<size_t, size_t>> sentences;  // first and last token
  FindSentences(tokens, shortWords,
                [&](size_t first, size_t last) { sentences.emplace_back(first, last); });

  const size_t n = tokens.size();
  tokens.resize(n + 2 * sentences.size());
  size_t write = tokens.size();
  size_t k = sentences.size();
  for (size_t j = n; j-- > 0;) {
    const bool ends = k > 0 && sentences[k - 1].second == j;
    const bool begins = k > 0 && sentences[k - 1].first == j;
    // The room past the old end holds fresh tokens, so a marker needs its
    // kind only; the others are moved-from and are reset first.
    if (ends) {
      --write;
      if (write < n) tokens[write] = Token();
      tokens[write].kind = kKindSentenceEnd;
    }
    if (--write != j) tokens[write] = std::move(tokens[j]);
    if (begins) {
      --write;
      if (write < n) tokens[write] = Token();
      tokens[write].kind = kKindSentenceBegin;
      --k;
    }
  }
}

}  // namespace

void SplitSentences(std::vector<SLemma>& tokens, const std::set<std::string>& shortWords) {
  Split(tokens, shortWords);
}

size_t MarkSentences(std::vector<SCompound>& tokens, const std::set<std::string>& shortWords) {
  size_t sentences = 0;
  FindSentences(tokens, shortWords, [&](size_t, size_t) { ++sentences; });
  return sentences;
}

}  // namespace morphology
