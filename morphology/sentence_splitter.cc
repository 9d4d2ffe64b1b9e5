#include "morphology/sentence_splitter.h"

#include <algorithm>
#include <iterator>

#include "morphology/internal/vocab_file.h"

namespace morphology {
namespace {

bool IsSentencePunct(const SLemma& t) {
  return t.text == "." || t.text == "!" || t.text == "?";
}

size_t LineFeeds(const SLemma& t) {
  if (t.kind != kSeparator) return 0;
  return static_cast<size_t>(std::count(t.text.begin(), t.text.end(), '\n'));
}

SLemma Marker(int32_t kind) {
  SLemma marker;
  marker.kind = kind;
  return marker;
}

void MarkInitials(TokenList& tokens) {
  for (auto it = tokens.begin(); it != tokens.end(); ++it) {
    if (it == tokens.begin() || it->text != ".") continue;
    SLemma& p = *std::prev(it);
    if (p.kind == kNumber || ((p.kind == kRuWord || p.kind == kEngWord) && p.text.size() == 1)) {
      p.initial = true;
    }
  }
}

// A token after one or more separators with a line feed begins a paragraph
// when it is an initial, or one of those separators holds a second line feed
// or a line feed followed by two spaces. Tracking the separators since the
// last other token keeps this one pass even over long runs of tags and breaks.
void MarkParagraphs(TokenList& tokens) {
  bool first = true;
  bool lineBreak = false;
  bool strongBreak = false;
  for (SLemma& t : tokens) {
    if (t.kind == kSeparator) {
      const size_t lf = LineFeeds(t);
      if (lf > 0) {
        lineBreak = true;
        if (lf >= 2 || t.text.find("\n  ") != std::string::npos) strongBreak = true;
      }
      continue;
    }
    if (first || (lineBreak && (t.initial || strongBreak))) t.paragraph = 1;
    first = false;
    lineBreak = strongBreak = false;
  }
}

}  // namespace

void SentenceSplitter::LoadShortWordVoc(const std::string& path) {
  std::string bytes;
  if (!internal::ReadVocabFile(path, bytes)) return;
  for (std::string& word : internal::SplitWords(bytes)) shortWords_.insert(std::move(word));
}

void SentenceSplitter::processSentences(TokenList& tokens) const {
  MarkInitials(tokens);
  MarkParagraphs(tokens);

  uint32_t counter = 1;
  auto it = tokens.begin();
  while (true) {
    while (it != tokens.end() && !IsRealToken(it->kind)) ++it;
    if (it == tokens.end()) break;
    it->sentence = counter++;
    tokens.insert(it, Marker(kSentenceBegin));

    auto last = tokens.end();
    auto x = std::next(it);
    while (x != tokens.end()) {
      const auto after = std::next(x);
      if (IsSentencePunct(*x)) {
        // "?!" and the like end at their last mark.
        if (after != tokens.end() && after->kind != kSeparator) {
          x = after;
          continue;
        }
        const SLemma& p = *std::prev(x);
        if (shortWords_.count(p.text) == 0 && !p.initial) {
          last = x;
          break;
        }
      } else if (LineFeeds(*x) >= 2) {
        last = x;
        break;
      } else if (LineFeeds(*x) == 1) {
        if (after == tokens.end() || after->initial) {
          last = x;
          break;
        }
      } else if (x->paragraph != 0) {
        last = std::prev(x);
        break;
      }
      x = after;
    }
    if (last == tokens.end()) last = std::prev(tokens.end());
    last->sentenceEnd = true;
    it = std::next(tokens.insert(std::next(last), Marker(kSentenceEnd)));
  }

  uint32_t paragraph = 1;
  for (SLemma& t : tokens) {
    if (t.paragraph != 0) t.paragraph = paragraph++;
  }
}

}  // namespace morphology
