/*
 * Turns a highlight query into a tree of word chains, then scans a text once and wraps the matches
 * in mark-up. Parse splits the query into entries and hands each to Insert, which numbers the
 * words through WordId and hangs their chain below node 0. HighlightText starts from Root() at the
 * first word of a candidate, moves the state with Step and asks Tag after each step whether an
 * entry ends there. Query and text words must be upper-cased the same way, as Step looks forms up
 * by exact bytes.
 */
#include "morphology/highlight.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "morphology/cp1251_ctype.h"

namespace morphology {

namespace {

// A fixed set, whatever the locale. The cp1251 no-break space (0xA0) is not in it, so it neither
// splits query words nor joins the words of a phrase in the text.
bool IsAsciiBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsWordByte(char c) { return IsAlnumCp1251(c); }

}  // namespace

// The root exists from the start: Insert and Root() both take index 0 for granted.
HighlightQuery::HighlightQuery() : nodes_(1) {}

// The forms are indexed only when the word is new. A repeated word keeps its first set, so no id
// is listed twice under one form.
uint32_t HighlightQuery::WordId(const std::string& word, const std::set<std::string>& forms) {
  auto [it, added] = wordIds_.emplace(word, static_cast<uint32_t>(words_.size()));
  if (added) {
    words_.push_back(word);
    for (const std::string& form : forms) formWords_[form].push_back(it->second);
  }
  return it->second;
}

// Needs a form set for each word, index by index. All sets are checked before the first node is
// made, so a refused entry leaves no half-built chain. Entries with the same first words share
// those nodes, and a repeated entry overwrites the tag at its end.
void HighlightQuery::Insert(const std::vector<std::string>& words,
                            const std::vector<std::set<std::string>>& forms, int32_t tag) {
  for (const auto& set : forms) {
    if (set.empty()) return;  // no path can match such an entry
  }
  uint32_t node = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t id = WordId(words[i], forms[i]);
    auto it = nodes_[node].children.find(id);
    if (it == nodes_[node].children.end()) {
      nodes_.emplace_back();
      // Looks nodes_[node] up again, because emplace_back may have moved all the nodes.
      it = nodes_[node].children.emplace(id, static_cast<uint32_t>(nodes_.size() - 1)).first;
    }
    node = it->second;
  }
  nodes_[node].tag = tag;
  // Numbering starts at 1, so the 0 that Tag starts from loses to any entry.
  nodes_[node].entry = ++entries_;
}

void HighlightQuery::Parse(const std::string& query, const FormFinder& findAll) {
  const size_t n = query.size();
  size_t i = 0;
  // Reads the words of a segment, up to a '<' at the start of a word.
  auto readWords = [&]() {
    std::vector<std::string> words;
    while (true) {
      while (i < n && IsAsciiBlank(query[i])) ++i;
      // A '<' inside a word does not end it: "a<t1>" is read as one word.
      if (i >= n || query[i] == '<') break;
      const size_t begin = i;
      while (i < n && !IsAsciiBlank(query[i])) ++i;
      words.push_back(UpperCase_win1251(query.substr(begin, i - begin)));
    }
    return words;
  };
  while (i < n) {
    // Bytes outside a segment are skipped, among them the words after an unknown tag kind.
    if (query[i] != '<') {
      ++i;
      continue;
    }
    if (i + 1 >= n) break;
    const char kind = query[i + 1];
    if (kind == 'l') {
      i += 3;  // "<l" and the byte after it
      if (i > n) i = n;
      for (const std::string& word : readWords()) Insert({word}, {findAll(word)}, 0);
    } else if (kind == 't') {
      i += 2;
      const size_t digits = i;
      while (i < n && query[i] >= '0' && query[i] <= '9') ++i;
      // "<t>" without digits keeps tag 0.
      int32_t tag = 0;
      if (i > digits) {
        // On overflow from_chars leaves tag unchanged; without the check below it would stay 0 and
        // name the first pair.
        const auto [end, ec] = std::from_chars(query.data() + digits, query.data() + i, tag);
        // A number past the range can name no pair: it stays an unknown tag.
        if (ec == std::errc::result_out_of_range) tag = INT32_MAX;
        (void)end;
      }
      i = std::min(i + 1, n);  // the byte after the number
      const std::vector<std::string> words = readWords();
      std::vector<std::set<std::string>> forms;
      forms.reserve(words.size());
      for (const std::string& word : words) forms.push_back(findAll(word));
      Insert(words, forms, tag);
    } else {
      i += 2;
    }
  }
}

// An unknown word leaves next empty, so the swap also clears the caller's state.
bool HighlightQuery::Step(const std::string& upperWord, State* state) const {
  State next;
  auto ids = formWords_.find(upperWord);
  if (ids != formWords_.end()) {
    for (uint32_t node : *state) {
      const auto& children = nodes_[node].children;
      for (uint32_t id : ids->second) {
        auto child = children.find(id);
        if (child != children.end()) next.push_back(child->second);
      }
    }
  }
  // Each node is reached from one parent by one word, so no node repeats.
  state->swap(next);
  return !state->empty();
}

int32_t HighlightQuery::Tag(const State& state) const {
  int32_t tag = -1;
  uint32_t latest = 0;
  for (uint32_t node : state) {
    if (nodes_[node].tag >= 0 && nodes_[node].entry > latest) {
      latest = nodes_[node].entry;
      tag = nodes_[node].tag;
    }
  }
  return tag;
}

void HighlightQuery::Describe(uint32_t node, const std::string& path, std::string* out) const {
  // The root is passed over because a "<tN>" without words puts its tag there; Step never yields
  // node 0, so such a tag marks nothing.
  if (node != 0 && nodes_[node].tag >= 0) {
    if (!out->empty()) *out += "; ";
    *out += path + ":" + std::to_string(nodes_[node].tag);
  }
  std::vector<std::pair<std::string, uint32_t>> children;
  for (const auto& [id, child] : nodes_[node].children) children.emplace_back(words_[id], child);
  // The children's hash order is unspecified; sorting by word makes the output repeatable.
  std::sort(children.begin(), children.end());
  for (const auto& [word, child] : children) {
    Describe(child, path.empty() ? word : path + " " + word, out);
  }
}

std::string HighlightQuery::Describe() const {
  std::string out;
  Describe(0, "", &out);
  return out;
}

void HighlightQuery::Output() const {
  const std::string entries = Describe();
  std::string lines;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries.compare(i, 2, "; ") == 0) {
      lines += '\n';
      ++i;
    } else {
      lines += entries[i];
    }
  }
  if (!lines.empty()) std::cerr << lines << "\n";
}

// Each pass starts with everything before pos already written. The longest tagged prefix wins:
// with "<t0>A <t1>A B C", each word being its own only form, the text "A B D" sets tag 0 after
// "A", finds no tag at "B" and stops at "D". Pair 0 then encloses "A", and " B D" follows
// unmarked.
void HighlightText(const std::string& text, const HighlightQuery& query,
                   const std::vector<std::pair<std::string, std::string>>& tags,
                   std::string* result) {
  result->clear();
  result->reserve(text.size() + text.size() / 8);
  const size_t n = text.size();
  size_t pos = 0;
  auto separatorRun = [&]() {
    const size_t begin = pos;
    while (pos < n && !IsWordByte(text[pos])) ++pos;
    return begin;
  };
  auto wordRun = [&]() {
    const size_t begin = pos;
    while (pos < n && IsWordByte(text[pos])) ++pos;
    return begin;
  };
  std::string upper;
  // Returns the shared buffer, valid only until the next call.
  auto upperOf = [&](size_t begin, size_t end) -> const std::string& {
    upper.assign(text, begin, end - begin);
    ToUpperCase(upper);
    return upper;
  };
  HighlightQuery::State state;
  while (pos < n) {
    const size_t sepBegin = separatorRun();
    const size_t wordBegin = pos;
    wordRun();
    result->append(text, sepBegin,
                   pos - sepBegin);  // the separator and, unless it matches, the word
    state = HighlightQuery::Root();
    if (pos == wordBegin || !query.Step(upperOf(wordBegin, pos), &state)) continue;
    // The word was appended last, so cutting its length removes just the word and keeps the
    // separator.
    result->resize(result->size() - (pos - wordBegin));
    // The match: text from wordBegin; the tagged prefix ends at prefixEnd.
    int32_t tag = -1;
    size_t prefixEnd = wordBegin;
    while (true) {
      const int32_t here = query.Tag(state);
      if (here >= 0) {
        tag = here;
        prefixEnd = pos;
      }
      // Only blanks may stand between the words of a phrase; "A, B" does not match the entry "A
      // B".
      const size_t gapBegin = separatorRun();
      bool blank = true;
      for (size_t k = gapBegin; k < pos && blank; ++k) blank = IsAsciiBlank(text[k]);
      if (!blank) break;
      const size_t nextBegin = wordRun();
      if (pos == nextBegin || !query.Step(upperOf(nextBegin, pos), &state)) break;
    }
    if (tag < 0) {
      result->append(text, wordBegin, pos - wordBegin);
      continue;
    }
    if (static_cast<size_t>(tag) < tags.size()) {
      result->append(tags[static_cast<size_t>(tag)].first);
      result->append(text, wordBegin, prefixEnd - wordBegin);
      result->append(tags[static_cast<size_t>(tag)].second);
    } else {
      std::cerr << "Unknown tag: \"" << tag << "\"; tag vector size: \"" << tags.size() << "\"\n";
      result->append(text, wordBegin, prefixEnd - wordBegin);
    }
    // The words and gaps read past the tagged prefix are copied here, up to where the next pass
    // begins.
    result->append(text, prefixEnd, pos - prefixEnd);
  }
}

}  // namespace morphology
