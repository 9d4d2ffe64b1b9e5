// Tokenizator: cuts one Windows-1251 text into a flat list of tokens (links,
// e-mail addresses, words and numbers, HTML tags of the tag vocabulary, hash
// tags and mentions, punctuation, runs of white space) before any dictionary
// work. Every byte of the text lands in exactly one token, except a soft-hyphen
// reference that no word follows, which is skipped.
//
// One Tokenizator belongs to one engine. Its tag vocabulary and look-alike
// tables are filled once at load time and only read afterwards; process()
// keeps per-call look-ahead caches, so one object serves one call at a time.
// Unlike the system this library descends from, process() never touches the
// process locale: the character classes come from cp1251_ctype.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morphology/token.h"

namespace morphology {

struct SHtmlTag {
  bool flagU = false;        // read from the vocabulary and kept
  bool flagL = false;        // read from the vocabulary and kept
  bool withContent = false;  // the tag swallows its content up to its closing tag
};

class Tokenizator {
 public:
  Tokenizator() { MakeLetterClasses(); }
  Tokenizator(const Tokenizator&) = delete;
  Tokenizator& operator=(const Tokenizator&) = delete;

  // "/gra/TAGS.DIC": pairs of a tag name and a flag word ("UL+").
  void loadHtmlTagVoc(const std::string& path);
  // "/gra/misprint.voc": raw byte pairs, a Latin letter and its Cyrillic
  // look-alike.
  void loadMisprintVoc(const std::string& path);

  // Appends the tokens of the whole text to the list. Throws core::Exception
  // when the text is too long for the 32-bit offsets of a token.
  void process(const std::string& text, std::vector<SLemma>& tokens);
  // The same tokens as compounds without parts, for a run that turns the
  // token list into the compound list in place.
  void process(const std::string& text, std::vector<SCompound>& tokens);

  // Takes the room of a token's descriptor list that is dropped (emptied)
  // for the white-space tokens of later texts: nearly every run of blanks
  // has a mark, and a list of its own for each took a block from the
  // allocator and gave it back when the text was done.
  // Inline: it is called for every token of every text.
  void KeepDescriptorRoom(std::vector<std::string>& descriptors) {
    // Enough for the blank runs of a long text; no more is kept.
    constexpr size_t kMostRooms = size_t{1} << 16;
    if (descriptors.capacity() == 0 || descriptorRooms_.size() >= kMostRooms) return;
    descriptors.clear();
    descriptorRooms_.push_back(std::move(descriptors));
  }

  const std::map<std::string, SHtmlTag>& htmlTags() const { return htmlTags_; }
  const std::array<unsigned char, 256>& misprint() const { return misprint_; }
  const std::array<unsigned char, 256>& misprintBack() const { return misprintBack_; }

  // Bytes examined by the look-ahead scans of the last process() call (the
  // e-mail local part, the '>' of a tag, the closing tag of a tag with
  // content); linear in the text length whatever the input.
  uint64_t TEST_ScanWork() const { return scanWork_; }

 private:
  template <class List>
  void Process(const std::string& text, List& tokens);
  template <class List>
  bool processLink(const std::string& text, size_t& pos, List& tokens);
  template <class List>
  bool processEmail(const std::string& text, size_t& pos, List& tokens);
  template <class List>
  bool processAlnum(const std::string& text, size_t& pos, List& tokens);
  template <class List>
  bool processHtmlTag(const std::string& text, size_t& pos, List& tokens);
  // The letters of a word's text, counted byte by byte, and what they make
  // of the word: its kind, its case and the look-alikes replaced.
  // By letter class: none (digits), Latin, Latin with a Cyrillic
  // look-alike, Cyrillic, Cyrillic with a Latin look-alike; and the case
  // bits seen.
  enum : uint8_t {
    kNoLetter,
    kLatinPlain,
    kLatinLookAlike,
    kCyrPlain,
    kCyrLookAlike,
    kUpperSeen = 8,
    kLowerSeen = 16
  };
  struct LetterCounts {
    std::array<int, 5> of{};
    uint8_t seen = 0;
  };
  // Each byte's class and case bit, from the look-alike tables (made again
  // when they change): a word's bytes are classed by one look-up each.
  void MakeLetterClasses();
  void CountLetter(unsigned char c, LetterCounts& counts) const {
    const uint8_t code = letterClasses_[c];
    ++counts.of[code & 7];
    counts.seen |= code;
  }
  void ClassifyWord(SLemma& token, const LetterCounts& counts) const;
  template <class List>
  bool processHashTag(const std::string& text, size_t& pos, List& tokens);
  template <class List>
  bool processPunct(const std::string& text, size_t& pos, List& tokens);
  template <class List>
  bool processSpace(const std::string& text, size_t& pos, List& tokens);

  // Look-aheads that remember their last answer, so that a run of
  // unterminated constructs costs one scan instead of one scan each.
  size_t localPartEnd(const std::string& text, size_t from);
  size_t nextGreater(const std::string& text, size_t from);
  size_t closeTag(const std::string& text, size_t from, const std::string& name);

  struct CachedScan {
    size_t from = std::string::npos;  // npos: nothing cached
    size_t found = std::string::npos;
  };

  std::map<std::string, SHtmlTag> htmlTags_;
  std::array<unsigned char, 256> misprint_{};
  std::array<unsigned char, 256> misprintBack_{};
  std::array<uint8_t, 256> letterClasses_{};

  CachedScan localPartScan_;
  CachedScan greaterScan_;
  std::map<std::string, CachedScan> closeTagScans_;
  uint64_t scanWork_ = 0;
  std::vector<std::vector<std::string>> descriptorRooms_;  // empty lists with room
};

// True when text holds at least index + prefix.size() bytes and the ASCII
// lower-cased text at index equals the (lower-case) prefix.
bool beginWith(std::string_view text, size_t index, std::string_view prefix);
// Position of the '>' of the first "</name>" at or after start, compared
// ASCII case-insensitively; npos when there is none.
size_t seekForCloseTag(std::string_view text, size_t start, std::string_view name);
bool is_eng_alpha(unsigned char c);
bool is_upper_eng(unsigned char c);
bool is_upper_rus(unsigned char c);
// ё -> е, Ё -> Е; every other byte unchanged.
unsigned char yoReplace(unsigned char c);

}  // namespace morphology
