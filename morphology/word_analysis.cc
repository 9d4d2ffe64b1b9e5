#include "morphology/word_analysis.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "morphology/cp1251_ctype.h"
#include "morphology/internal/vocab_file.h"
#include "morphology/vocabulary_manager.h"
#include "morphology/word_cache.h"

namespace morphology {
namespace {

// Tokens between a word being analysed and the one whose cache place is
// loaded meanwhile, and the one whose cached readings are; the ring of
// hashes holds all of them.
constexpr size_t kPlaceAhead = 8;
constexpr size_t kReadingsAhead = 4;
constexpr size_t kHashRing = 16;
static_assert(kReadingsAhead < kPlaceAhead && kPlaceAhead < kHashRing);
// Longest joined text of a hyphen chain; longer chains stop growing.
constexpr size_t kMaxJoinedLength = 30;
constexpr std::string_view kVowels =
    "\xE0\xE5\xB8\xE8\xEE\xF3\xFB\xFD\xFE\xFF"  // аеёиоуыэюя
    "\xC0\xC5\xA8\xC8\xCE\xD3\xDB\xDD\xDE\xDF"  // АЕЁИОУЫЭЮЯ
    "aeiouAEIOU";
const std::string kCapitalInside = "\xC8\xCC?";  // ИМ?
const std::string kHyphenated =
    "\xC4\xC5"
    "1&2";  // ДЕ1&2
const std::string kLeftOfHyphen =
    "\xC4\xC5"
    "1";  // ДЕ1
const std::string kRightOfHyphen =
    "\xC4\xC5"
    "2";                                         // ДЕ2
const std::string kHyphenPart = "\xC4\xC5\xD4";  // ДЕФ
const std::string kNoun = "\xD1";                // С
const std::string kAdjective = "\xCF";           // П
const std::string kAdverb = "\xCD";              // Н
const std::string kShortForm = "\xEA\xF0";       // кр
// The grammar codes of an indeclinable inanimate masculine noun, every case
// of both numbers: the reading the dictionary gives a letter that is no
// other word (Г, Л, Ф), and so the one an initial takes.
const std::string kLetterNoun =
    "\xE0\xE0\xE0\xE1\xE0\xE2\xE0\xE3\xE0\xE4\xE0\xE5"
    "\xE0\xE6\xE0\xE7\xE0\xE8\xE0\xE9\xE0\xEA\xE0\xEB";  // ааабав...ал

// The token at i is a single hyphen symbol.
template <class Token>
bool IsHyphenAt(const std::vector<Token>& tokens, size_t i, const std::array<bool, 256>& hyphens) {
  return i < tokens.size() && tokens[i].text.size() == 1 &&
         hyphens[static_cast<unsigned char>(tokens[i].text[0])];
}

template <class Token>
bool IsWordAt(const std::vector<Token>& tokens, size_t i) {
  return i < tokens.size() && tokens[i].kind >= kKindRuWord;
}

SLemma Part(int32_t kind, uint32_t offset, std::string text) {
  SLemma part;
  part.kind = kind;
  part.offset = offset;
  part.sourceLength = static_cast<uint32_t>(text.size());
  part.text = std::move(text);
  return part;
}

SCompound Whole(SLemma&& token) {
  SCompound compound;
  static_cast<SLemma&>(compound) = std::move(token);
  return compound;
}

}  // namespace

namespace {

template <class Token>
void MarkCapitalsInside(std::vector<Token>& tokens) {
  for (SLemma& t : tokens) {
    if ((t.kind == kKindRuWord || t.kind == kKindEngWord) && t.caseCode == kCaseCapital &&
        t.sentence == 0) {
      // What addDesc does with a mark that names no kind and no case, without
      // comparing it with all eighteen names first.
      t.descriptors.push_back(kCapitalInside);
    }
  }
}

}  // namespace

void processUpperCase(std::vector<SLemma>& tokens) { MarkCapitalsInside(tokens); }
void processUpperCase(std::vector<SCompound>& tokens) { MarkCapitalsInside(tokens); }

SCompound processUrl(const SLemma& token) {
  SCompound compound(token);
  const size_t scheme = token.text.find("://");
  if (scheme == std::string::npos) return compound;
  uint32_t p = token.offset + static_cast<uint32_t>(scheme + 3);
  const std::vector<std::string> pieces = split(token.text.substr(scheme + 3), "/");
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    if (i == 0) {
      compound.parts.push_back(Part(kKindDomain, p, piece));
      for (size_t dot = piece.find('.'); dot != std::string::npos; dot = piece.find('.', dot + 1)) {
        compound.parts.push_back(
            Part(kKindDomain, p + static_cast<uint32_t>(dot + 1), piece.substr(dot + 1)));
      }
    } else {
      compound.parts.push_back(Part(kKindUrlPart, p, piece));
    }
    p += static_cast<uint32_t>(piece.size() + 1);
  }
  return compound;
}

SCompound processEmail(const SLemma& token) {
  SCompound compound(token);
  const size_t at = token.text.find('@');
  if (at == std::string::npos) return compound;
  compound.parts.push_back(Part(kKindEmailPart, token.offset, token.text.substr(0, at)));
  compound.parts.push_back(Part(kKindEmailPart, token.offset + static_cast<uint32_t>(at + 1),
                                token.text.substr(at + 1)));
  return compound;
}

SCompound processHashTag(const SLemma& token) {
  SCompound compound(token);
  SLemma tag(token);
  tag.text.erase(0, 1);
  tag.offset += 1;
  tag.sourceLength -= 1;
  compound.parts.push_back(std::move(tag));
  return compound;
}

bool isConsonant(unsigned char c) {
  return kVowels.find(static_cast<char>(c)) == std::string_view::npos;
}

bool isConsonant(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return isConsonant(static_cast<unsigned char>(c)); });
}

void WordAnalysis::ProcessWord(SLemma& word) const {
  // Only words go to the dictionaries; other tokens only meet the user
  // dictionary, which is one map look-up already.
  if (cache == nullptr || (word.kind != kKindRuWord && word.kind != kKindEngWord)) {
    // Other tokens take nothing from the analysis but a user dictionary's
    // entry.
    if (word.kind == kKindRuWord || word.kind == kKindEngWord || findUserVocWord) AnalyseWord(word);
    return;
  }
  CachedWord(word, WordCache::Hash(word));
}

void WordAnalysis::CachedWord(SLemma& word, uint64_t hash) const {
  WordCache::Entry& entry = cache->Slot(word, hash);
  if (!entry.filled) {
    // The guessed flag is only ever set by the analysis, never cleared.
    const bool guessedBefore = word.guessed;
    word.guessed = false;
    AnalyseWord(word);
    cache->Fill(entry, word.readings, word.guessed);
    word.guessed = word.guessed || guessedBefore;
    return;
  }
  if (readingRooms != nullptr && word.readings.capacity() == 0 && !readingRooms->empty()) {
    word.readings = std::move(readingRooms->back());
    readingRooms->pop_back();
  }
  const std::span<const SMorphInfo> readings = cache->Readings(entry);
  word.readings.assign(readings.begin(), readings.end());
  if (entry.guessed) word.guessed = true;
}

void WordAnalysis::AnalyseWord(SLemma& word) const {
  if (findUserVocWord && findUserVocWord(word)) return;
  if (word.kind == kKindRuWord) {
    const size_t length = word.text.size();
    const bool noGuess = length <= static_cast<size_t>(std::max(shortLength_, 0)) ||
                         (length <= static_cast<size_t>(std::max(shortLengthConsonant_, 0)) &&
                          isConsonant(word.text));
    word.readings = vocabulary_.findRu(UpperCase_win1251(word.text), noGuess,
                                       word.caseCode == kCaseCapital, &word.guessed);
    // A word written in lower case loses its proper-name readings, unless
    // those are all it has.
    auto& r = word.readings;
    if (word.caseCode == kCaseLower && std::any_of(r.begin(), r.end(), [](const SMorphInfo& mi) {
          return !IsProperNameClass(mi.classLetter);
        })) {
      r.erase(
          std::remove_if(r.begin(), r.end(),
                         [](const SMorphInfo& mi) { return IsProperNameClass(mi.classLetter); }),
          r.end());
    }
  } else if (word.kind == kKindEngWord) {
    word.readings = vocabulary_.findEng(LowerCase_win1251(word.text));
  }
}

void WordAnalysis::ProcessHyphen(SCompound& k) const {
  k.descriptors.push_back(kHyphenated);
  for (size_t i = 0; i < k.parts.size(); ++i) {
    SLemma& part = k.parts[i];
    if (part.text == "-") {
      part.descriptors.push_back(kHyphenPart);
      continue;
    }
    if (i + 1 < k.parts.size()) part.descriptors.push_back(kLeftOfHyphen);
    if (i > 0) part.descriptors.push_back(kRightOfHyphen);
  }
  if (k.parts.empty()) return;

  // Only Russian readings have a part of speech: an English reading's grammar
  // code would be decoded from the Russian table, and a compound that took
  // the Russian readings of its last part would be written with the English
  // one ("Linux-архива" with lemma LINUXОГО-АРХИВ).
  auto onlyReadingIs = [&](const SLemma& part, const std::string& partOfSpeech) {
    return part.kind == kKindRuWord && part.readings.size() == 1 &&
           vocabulary_.getSDeftongDecode(part.readings[0].deftong).partOfSpeech == partOfSpeech;
  };
  auto takeLastReadings = [&] {
    k.readings = k.parts.back().readings;
    if (!k.readings.empty()) k.readings[0].mark = '-';
  };

  const bool allNouns = std::all_of(k.parts.begin(), k.parts.end(), [&](const SLemma& part) {
    return part.text == "-" || onlyReadingIs(part, kNoun);
  });
  if (allNouns) {
    std::string normalForm;
    for (const SLemma& part : k.parts) {
      if (part.text == "-") {
        normalForm += '-';
        continue;
      }
      const SMorphInfo& mi = part.readings[0];
      const std::string upper = UpperCase_win1251(part.text);
      normalForm += upper.substr(0, upper.size() - std::min<size_t>(mi.cutLength, upper.size()));
      normalForm += vocabulary_.getRuTailDecode(mi.tail);
    }
    k.normalForm = std::move(normalForm);
    takeLastReadings();
    return;
  }

  if (!onlyReadingIs(k.parts.back(), kAdjective)) return;
  for (size_t i = k.parts.size() - 1; i-- > 0;) {
    const SLemma& part = k.parts[i];
    if (part.text == "-") continue;
    if (part.kind != kKindRuWord || part.readings.size() != 1) return;
    const SDeftong d = vocabulary_.getSDeftongDecode(part.readings[0].deftong);
    const bool shortAdjective = d.partOfSpeech == kAdjective && d.grammemes.count(kShortForm) > 0;
    if (!shortAdjective && d.partOfSpeech != kAdverb) return;
  }
  takeLastReadings();
}

void WordAnalysis::ReadAsInitial(SLemma& word) const {
  // A capital letter directly before a dot is an initial or a letter named
  // (item В., page С.), a noun whose lemma is the letter; never the
  // preposition, conjunction or pronoun the same letter is (in the corpus
  // every "В." and "Я." before a word is an initial). The statistics cannot
  // tell: the word itself stands for a preposition, and an initial counts
  // only as an initial beside its neighbours.
  if (word.kind != kKindRuWord || word.text.size() != 1 || word.caseCode == kCaseLower) return;
  // The decode tables are short (some hundred codes; the empty ending comes
  // first) and initials are rare, so they are searched where met.
  const std::vector<std::string>& codes = vocabulary_.ruDeftongDecode;
  const std::vector<std::string>& tails = vocabulary_.ruTailDecode;
  const auto deftong = std::find(codes.begin(), codes.end(), kLetterNoun);
  const auto tail = std::find(tails.begin(), tails.end(), std::string());
  if (deftong == codes.end() || tail == tails.end()) return;
  for (const SMorphInfo& mi : word.readings) {
    const SDeftong d = vocabulary_.getSDeftongDecode(mi.deftong);
    if (d.partOfSpeech == kNoun) return;
  }
  SMorphInfo letter;
  letter.deftong = static_cast<uint16_t>(deftong - codes.begin());
  letter.tail = static_cast<uint16_t>(tail - tails.begin());
  word.readings.assign(1, letter);
}

void WordAnalysis::ProcessTokens(std::vector<SLemma>& tokens,
                                 std::vector<SCompound>& compounds) const {
  compounds.reserve(compounds.size() + tokens.size());
  Convert(
      tokens, [&](SCompound&& compound, size_t) { compounds.push_back(std::move(compound)); },
      [](size_t) { return false; });
}

void WordAnalysis::ProcessMarkedTokens(std::vector<SCompound>& tokens, size_t sentences,
                                       std::vector<SCompound>& out) const {
  out.clear();
  out.reserve(tokens.size() + 2 * sentences);
  // A marker has no text, which no user dictionary's entry has
  // (CMorph::findUserVoc), so the analysis would give it nothing.
  const auto marker = [&](int32_t kind) { out.emplace_back().kind = kind; };
  size_t first = 0;  // the first token of the next compound
  Convert(
      tokens,
      [&](SCompound&& compound, size_t last) {
        if (tokens[first].sentence != 0) marker(kKindSentenceBegin);
        const bool ends = tokens[last].sentenceEnd;
        out.push_back(std::move(compound));
        if (ends) marker(kKindSentenceEnd);
        first = last + 1;
      },
      // A marker would stand between them.
      [&](size_t i) { return tokens[i].sentenceEnd || tokens[i + 1].sentence != 0; });
}

template <class Token, class Emit, class Apart>
void WordAnalysis::Convert(std::vector<Token>& tokens, Emit&& emit, Apart&& apart) const {
  const auto isWord = [&](size_t j) {
    return tokens[j].kind == kKindRuWord || tokens[j].kind == kKindEngWord;
  };
  // The cache's hashes of the words ahead, by token index modulo the ring
  // size: each is worked out once, for both loads and the look-up.
  struct Hashed {
    size_t index = SIZE_MAX;
    uint64_t hash = 0;
  };
  std::array<Hashed, kHashRing> hashed{};
  size_t hashedTo = 0;  // the tokens before it have their hashes
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Words and blanks alternate: the place of the word four words ahead is
    // loaded while this one is analysed, and the readings it holds once it
    // has come in, two words ahead. A hyphen chain skips tokens: the hashes
    // catch up.
    if (cache != nullptr) {
      for (const size_t to = std::min(tokens.size(), i + kPlaceAhead + 1); hashedTo < to;
           ++hashedTo) {
        if (!isWord(hashedTo)) continue;
        const uint64_t hash = WordCache::Hash(tokens[hashedTo]);
        hashed[hashedTo % kHashRing] = {hashedTo, hash};
        cache->Prefetch(hash);
      }
      const size_t soon = i + kReadingsAhead;
      if (soon < tokens.size() && hashed[soon % kHashRing].index == soon) {
        cache->PrefetchReadings(hashed[soon % kHashRing].hash);
      }
    }
    Token& t = tokens[i];
    if (t.kind == kKindUrl) {
      emit(processUrl(t), i);
      continue;
    }
    if (t.kind == kKindHashTag || t.kind == kKindMention) {
      emit(processHashTag(t), i);
      continue;
    }
    if (t.kind == kKindEmail) {
      emit(processEmail(t), i);
      continue;
    }
    if (t.kind >= kKindRuWord && IsHyphenAt(tokens, i + 1, hyphens_) && IsWordAt(tokens, i + 2) &&
        !apart(i) && !apart(i + 1) &&
        t.text.size() + tokens[i + 2].text.size() + 1 <= kMaxJoinedLength) {
      SCompound k{static_cast<const SLemma&>(t)};
      k.text = t.text + "-" + tokens[i + 2].text;
      k.source = t.source + "-" + tokens[i + 2].source;
      size_t last = i + 2;
      for (int words = 2; words < 4; ++words) {
        if (!IsHyphenAt(tokens, last + 1, hyphens_) || !IsWordAt(tokens, last + 2) || apart(last) ||
            apart(last + 1))
          break;
        const SLemma& w = tokens[last + 2];
        if (k.text.size() + w.text.size() + 1 <= kMaxJoinedLength) {
          k.text += "-" + w.text;
          k.source += "-" + w.source;
        }
        last += 2;
      }
      k.sourceLength = tokens[last].offset + tokens[last].sourceLength - t.offset;
      k.textLength = static_cast<uint32_t>(k.text.size());
      k.parts.reserve(last + 1 - i);
      for (size_t j = i; j <= last; ++j) k.parts.push_back(static_cast<const SLemma&>(tokens[j]));
      i = last;

      if (findUserVocCompound && findUserVocCompound(k)) {
        emit(std::move(k), i);
        continue;
      }
      std::vector<SMorphInfo> whole =
          k.kind == kKindRuWord ? vocabulary_.findRu(UpperCase_win1251(k.text), true, false)
                                : vocabulary_.findEng(LowerCase_win1251(k.text));
      if (!whole.empty()) {
        k.readings = std::move(whole);
        k.parts.clear();
      } else {
        for (SLemma& part : k.parts) ProcessWord(part);
        ProcessHyphen(k);
      }
      emit(std::move(k), i);
      continue;
    }
    if (cache != nullptr && hashed[i % kHashRing].index == i) {
      CachedWord(t, hashed[i % kHashRing].hash);
    } else {
      ProcessWord(t);
    }
    if (t.initial) ReadAsInitial(t);
    if constexpr (std::is_same_v<Token, SCompound>) {
      emit(std::move(t), i);
    } else {
      emit(Whole(std::move(t)), i);
    }
  }
}

void LoadSymbolVoc(const std::string& path, std::array<bool, 256>& space,
                   std::array<bool, 256>& punct, std::array<bool, 256>& hyphen) {
  std::string bytes;
  if (!internal::ReadVocabFile(path, bytes)) return;
  size_t begin = 0;
  for (int line = 1; line <= 3 && begin < bytes.size(); ++line) {
    size_t end = bytes.find('\n', begin);
    if (end == std::string::npos) end = bytes.size();
    for (size_t i = begin; i < end; ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (line == 1) {
        space[c] = true;
      } else if (!internal::IsAsciiSpace(c)) {
        punct[c] = true;
        if (line == 3) hyphen[c] = true;
      }
    }
    begin = end + 1;
  }
}

void printAmbiguousDeftongs(std::ostream& os, const CVocabularyManager& vocabulary,
                            const std::set<uint32_t>& unambiguousDeftongs,
                            const std::set<uint32_t>& ambiguousDeftongs) {
  os << "========== ambiguous report ==========\n";
  os << "nonambiguous deftong number: " << unambiguousDeftongs.size() << "\n";
  for (uint32_t id : unambiguousDeftongs) os << "  " << vocabulary.getRuDeftongDecode(id) << "\n";
  os << "\n";
  os << "ambiguous deftong number: " << ambiguousDeftongs.size() << "\n";
  for (uint32_t id : ambiguousDeftongs) os << "  " << vocabulary.getRuDeftongDecode(id) << "\n";
}

}  // namespace morphology
