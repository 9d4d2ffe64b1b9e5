#include "morphology/tokenizer.h"

#include <charconv>
#include <cstring>
#include <iostream>
#include <limits>

#include "core/errors.h"
#include "morphology/cp1251_ctype.h"
#include "morphology/internal/vocab_file.h"

namespace morphology {
namespace {

constexpr std::string_view kShyStr = "&shy;";
constexpr std::string_view kEmailSymbols = "!#$%&*+-/=?^_'{}~";
constexpr std::string_view kLinkPrefixes[] = {"http://", "https://", "ftp://"};
const std::string kOpenDesc = "\xCE\xD2\xCA";   // ОТК
const std::string kCloseDesc = "\xC7\xC0\xCA";  // ЗАК
const std::string kLineDesc = "\xCA\xD1\xD2";   // КСТ
const std::string kBlankDesc = "\xCF\xD0\xC1";  // ПРБ
const std::string kTagText = "\x81\x81";

inline unsigned char At(std::string_view text, size_t i) {
  return static_cast<unsigned char>(text[i]);
}
inline bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiAlnum(unsigned char c) { return is_eng_alpha(c) || IsAsciiDigit(c); }
inline unsigned char AsciiLower(unsigned char c) {
  return is_upper_eng(c) ? static_cast<unsigned char>(c + 0x20) : c;
}
constexpr std::array<bool, 256> kEmailSymbolTable = [] {
  std::array<bool, 256> table{};
  for (char c : kEmailSymbols) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
inline bool IsEmailSymbol(unsigned char c) { return kEmailSymbolTable[c]; }
inline bool IsAlnum(unsigned char c) { return IsAlnumCp1251(static_cast<char>(c)); }
inline bool IsPunct(unsigned char c) { return (cp1251Table[c] & kCpPunct) != 0; }
inline bool IsSpaceClass(unsigned char c) { return !IsAlnum(c) && !IsPunct(c); }

std::string AsciiLowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
  return out;
}

// Texts longer than this have their tokens counted before the list is made.
constexpr size_t kCountAbove = size_t{1} << 16;

// About as many tokens as the text will give, sentence markers included:
// one at every change of character class and at every punctuation mark,
// and two markers for every byte that may end a sentence.
size_t EstimateTokens(std::string_view text) {
  enum : uint8_t { kAlnum, kPunct, kSpace };
  size_t count = 16;
  uint8_t previous = 0xFF;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const uint8_t cls = IsAlnum(c) ? kAlnum : IsPunct(c) ? kPunct : kSpace;
    count += cls != previous || cls == kPunct;
    if (c == '.' || c == '!' || c == '?' || c == '\n') count += 2;
    previous = cls;
  }
  return count;
}

// Appends a fresh token, made in place in the list.
template <class List>
SLemma& AddToken(List& tokens, size_t offset, size_t length, int32_t kind, std::string_view text) {
  SLemma& t = tokens.emplace_back();
  t.offset = static_cast<uint32_t>(offset);
  t.sourceLength = static_cast<uint32_t>(length);
  t.kind = kind;
  t.text.assign(text);
  t.textLength = static_cast<uint32_t>(t.text.size());
  return t;
}

}  // namespace

bool beginWith(std::string_view text, size_t index, std::string_view prefix) {
  if (index > text.size() || text.size() - index < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(At(text, index + i)) != static_cast<unsigned char>(prefix[i])) return false;
  }
  return true;
}

size_t seekForCloseTag(std::string_view text, size_t start, std::string_view name) {
  const std::string pattern = "</" + AsciiLowerCopy(name) + ">";
  for (size_t i = start; i < text.size(); ++i) {
    const void* lt = std::memchr(text.data() + i, '<', text.size() - i);
    if (lt == nullptr) break;
    i = static_cast<size_t>(static_cast<const char*>(lt) - text.data());
    if (beginWith(text, i, pattern)) return i + pattern.size() - 1;
  }
  return std::string::npos;
}

bool is_eng_alpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_upper_eng(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_upper_rus(unsigned char c) { return c >= 0xC0 && c <= 0xDF; }

unsigned char yoReplace(unsigned char c) {
  if (c == 0xB8) return 0xE5;
  if (c == 0xA8) return 0xC5;
  return c;
}

void Tokenizator::loadHtmlTagVoc(const std::string& path) {
  std::string bytes;
  if (!internal::ReadVocabFile(path, bytes)) return;
  const std::vector<std::string> words = internal::SplitWords(bytes);
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    const std::string& flags = words[i + 1];
    SHtmlTag tag;
    tag.flagU = flags.size() > 0 && flags[0] == 'U';
    tag.flagL = flags.size() > 1 && flags[1] == 'L';
    tag.withContent = flags.size() > 2 && flags[2] == '+';
    htmlTags_[AsciiLowerCopy(words[i])] = tag;
  }
}

void Tokenizator::loadMisprintVoc(const std::string& path) {
  std::string bytes;
  if (!internal::ReadVocabFile(path, bytes)) return;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned char latin = At(bytes, i);
    const unsigned char cyrillic = At(bytes, i + 1);
    misprint_[latin] = cyrillic;
    misprintBack_[cyrillic] = latin;
  }
  MakeLetterClasses();
}

void Tokenizator::process(const std::string& text, std::vector<SLemma>& tokens) {
  Process(text, tokens);
}

void Tokenizator::process(const std::string& text, std::vector<SCompound>& tokens) {
  Process(text, tokens);
}

template <class List>
void Tokenizator::Process(const std::string& text, List& tokens) {
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    throw core::Exception("Text of " + std::to_string(text.size()) +
                          " bytes is too long to tokenize");
  }
  localPartScan_ = {};
  greaterScan_ = {};
  closeTagScans_.clear();
  scanWork_ = 0;
  // Russian prose gives a token per 3.5 bytes or so (a word and its blank)
  // and a sentence marker per 40: a third of a short text's size holds both
  // without the moves of a growing list. A long text is counted instead, so
  // that markup or punctuation (up to a token a byte) never makes a list of
  // hundreds of megabytes grow by copying, nor reserves room it will not use.
  tokens.reserve(tokens.size() +
                 (text.size() <= kCountAbove ? text.size() / 3 + 16 : EstimateTokens(text)));
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t passBegin = pos;
    // Links and addresses begin with an ASCII letter, digit or address
    // symbol; other bytes (all Cyrillic letters) need not try them.
    const unsigned char first = At(text, pos);
    const bool mayLink = IsAsciiAlnum(first) || IsEmailSymbol(first);
    // Each kind's first byte is told here as the kind's own test tells it,
    // so that a byte of another kind calls nothing.
    if ((mayLink && (processLink(text, pos, tokens) || processEmail(text, pos, tokens))) ||
        ((IsAlnum(first) || first == '&') && processAlnum(text, pos, tokens))) {
      continue;
    }
    // The word reader passes over soft-hyphen references that no word
    // follows, so the kinds after it are told by the byte it stopped at.
    const unsigned char next = pos < text.size() ? At(text, pos) : 0;
    if ((next == '<' && processHtmlTag(text, pos, tokens)) ||
        ((next == '#' || next == '@') && processHashTag(text, pos, tokens)) ||
        processPunct(text, pos, tokens) || processSpace(text, pos, tokens)) {
      continue;
    }
    // Only reached when a soft-hyphen reference ends the text.
    // Numbers are formatted here, not by the streams, so that a locale a host
    // imbued into them cannot change the message.
    const unsigned code = pos < text.size() ? At(text, pos) : 0;
    char hex[8];
    const auto hexEnd = std::to_chars(hex, hex + sizeof hex, code, 16).ptr;
    std::cout << " p=" + std::to_string(passBegin) + "/" + std::to_string(pos) + "\n";
    std::cerr << "Unable to process symbol at pos:" + std::to_string(pos) +
                     " code: " + std::to_string(code) + "/0x" + std::string(hex, hexEnd) + " \"" +
                     (pos < text.size() ? text.substr(pos, 10) : std::string()) + "\"\n";
    ++pos;
  }
}

template <class List>
bool Tokenizator::processLink(const std::string& text, size_t& pos, List& tokens) {
  size_t j = std::string::npos;
  for (std::string_view prefix : kLinkPrefixes) {
    if (beginWith(text, pos, prefix)) {
      j = pos + prefix.size();
      break;
    }
  }
  if (j == std::string::npos || j >= text.size() || !IsAlnum(At(text, j))) return false;
  while (j < text.size() && !IsSpaceClass(At(text, j))) ++j;
  AddToken(tokens, pos, j - pos, kKindUrl, std::string_view(text).substr(pos, j - pos));
  pos = j;
  return true;
}

size_t Tokenizator::localPartEnd(const std::string& text, size_t from) {
  if (localPartScan_.from != std::string::npos && from >= localPartScan_.from &&
      from <= localPartScan_.found) {
    return localPartScan_.found;
  }
  size_t i = from;
  while (i < text.size()) {
    const unsigned char c = At(text, i);
    if (!IsAsciiAlnum(c) && !IsEmailSymbol(c) && c != '.') break;
    ++i;
  }
  scanWork_ += i - from + 1;
  localPartScan_ = {from, i};
  return i;
}

template <class List>
bool Tokenizator::processEmail(const std::string& text, size_t& pos, List& tokens) {
  const unsigned char first = At(text, pos);
  if (!IsAsciiAlnum(first) && !IsEmailSymbol(first)) return false;
  const size_t at = localPartEnd(text, pos + 1);
  if (at >= text.size() || text[at] != '@') return false;
  size_t end = at + 1;
  if (end >= text.size() || !IsAsciiAlnum(At(text, end))) return false;
  while (end < text.size() && (IsAsciiAlnum(At(text, end)) || text[end] == '.')) ++end;
  AddToken(tokens, pos, end - pos, kKindEmail, std::string_view(text).substr(pos, end - pos));
  pos = end;
  return true;
}

template <class List>
bool Tokenizator::processAlnum(const std::string& text, size_t& pos, List& tokens) {
  // Blanks and marks other than a reference's "&" begin no word.
  if (pos >= text.size() || (!IsAlnum(At(text, pos)) && text[pos] != '&')) return false;
  size_t p = pos;
  while (p < text.size() && IsAlnum(At(text, p))) ++p;
  // Most words are one run of letters and digits with no reference after
  // it: their source is the run, and their text is made from it in one
  // pass that also counts the letters, right in the token (the strings of
  // the general way below were a quarter of the tokenizer).
  if (p > pos && (p == text.size() || text[p] != '&')) {
    const size_t length = p - pos;
    SLemma& token = AddToken(tokens, pos, length, kKindNumber, std::string_view());
    token.source.assign(text, pos, length);
    token.text.resize(length);
    LetterCounts counts;
    const unsigned char* from = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    char* to = token.text.data();
    for (size_t i = 0; i < length; ++i) {
      const unsigned char c = yoReplace(from[i]);
      to[i] = static_cast<char>(c);
      CountLetter(c, counts);
    }
    ClassifyWord(token, counts);
    pos = p;
    return true;
  }
  std::string source;
  std::string norm;
  p = pos;
  while (p < text.size()) {
    const unsigned char c = At(text, p);
    if (IsAlnum(c)) {
      // A run of letters and digits is appended at once.
      size_t end = p + 1;
      while (end < text.size() && IsAlnum(At(text, end))) ++end;
      source.append(text, p, end - p);
      const size_t from = norm.size();
      norm.append(text, p, end - p);
      for (size_t i = from; i < norm.size(); ++i) {
        norm[i] = static_cast<char>(yoReplace(static_cast<unsigned char>(norm[i])));
      }
      p = end;
      continue;
    }
    if (c == '&' && p + 1 < text.size() && text[p + 1] == '#') {
      size_t q = p + 2;
      unsigned value = 0;
      int digits = 0;
      while (q < text.size() && IsAsciiDigit(At(text, q)) && digits < 5) {
        value = value * 10 + (At(text, q) - '0');
        ++digits;
        ++q;
      }
      if (digits < 1 || digits > 3 || q >= text.size() || text[q] != ';') break;
      const auto byte = static_cast<unsigned char>(value & 0xFF);
      if (!IsAlnum(byte)) break;
      norm.push_back(static_cast<char>(yoReplace(byte)));
      source.append(text, p, q + 1 - p);
      p = q + 1;
      continue;
    }
    if (beginWith(text, p, kShyStr)) {
      source.append(text, p, kShyStr.size());
      p += kShyStr.size();
      continue;
    }
    break;
  }
  if (norm.empty()) {
    pos = p;  // a soft-hyphen reference with no word after it is skipped
    return false;
  }

  LetterCounts counts;
  for (char ch : norm) CountLetter(static_cast<unsigned char>(ch), counts);
  SLemma& token = AddToken(tokens, pos, source.size(), kKindNumber, std::string_view());
  token.source = std::move(source);
  token.text = std::move(norm);
  ClassifyWord(token, counts);
  pos = p;
  return true;
}

void Tokenizator::MakeLetterClasses() {
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    uint8_t code = kNoLetter;
    if (IsAsciiDigit(c)) {
      code = kNoLetter;
    } else if (is_eng_alpha(c)) {
      code = (misprint_[c] != 0 ? kLatinLookAlike : kLatinPlain) |
             (is_upper_eng(c) ? kUpperSeen : kLowerSeen);
    } else {
      code = (misprintBack_[c] != 0 ? kCyrLookAlike : kCyrPlain) |
             (is_upper_rus(c) ? kUpperSeen : kLowerSeen);
    }
    letterClasses_[c] = code;
  }
}

void Tokenizator::ClassifyWord(SLemma& token, const LetterCounts& counts) const {
  std::string& norm = token.text;
  const bool firstIsDigit = IsAsciiDigit(At(norm, 0));
  const int latinPlain = counts.of[kLatinPlain], latinLookAlike = counts.of[kLatinLookAlike];
  const int cyrPlain = counts.of[kCyrPlain], cyrLookAlike = counts.of[kCyrLookAlike];
  const bool upperSeen = (counts.seen & kUpperSeen) != 0;
  const bool lowerSeen = (counts.seen & kLowerSeen) != 0;
  const bool anyLetter = latinPlain + latinLookAlike + cyrPlain + cyrLookAlike > 0;
  if (anyLetter) {
    bool latin;
    if (latinPlain == 0) {
      latin = cyrLookAlike < latinLookAlike && cyrPlain == 0;
    } else {
      latin = cyrPlain == 0;
    }
    const bool mixed = latinPlain > 0 && cyrPlain > 0;
    const auto& table = latin ? misprintBack_ : misprint_;
    const bool replace = !mixed && (latin ? cyrLookAlike > 0 : latinLookAlike > 0);
    if (replace) {
      for (char& ch : norm) {
        const unsigned char to = table[static_cast<unsigned char>(ch)];
        if (to != 0) ch = static_cast<char>(to);
      }
    }
    if (firstIsDigit) {
      token.kind = kKindDigitWord;
    } else {
      token.kind = latin ? kKindEngWord : kKindRuWord;
      if (upperSeen && lowerSeen) {
        const auto f = static_cast<unsigned char>(norm[0]);
        token.caseCode = (latin ? is_upper_eng(f) : is_upper_rus(f)) ? kCaseCapital : kCaseNone;
      } else if (upperSeen) {
        token.caseCode = kCaseUpper;
      }
    }
  }
  token.textLength = static_cast<uint32_t>(norm.size());
}

size_t Tokenizator::nextGreater(const std::string& text, size_t from) {
  if (greaterScan_.from != std::string::npos && from >= greaterScan_.from &&
      (greaterScan_.found == std::string::npos || greaterScan_.found >= from)) {
    return greaterScan_.found;
  }
  const size_t found = text.find('>', from);
  scanWork_ += (found == std::string::npos ? text.size() : found + 1) - from;
  greaterScan_ = {from, found};
  return found;
}

size_t Tokenizator::closeTag(const std::string& text, size_t from, const std::string& name) {
  CachedScan& scan = closeTagScans_[name];
  const size_t patternLength = name.size() + 3;  // "</" name ">"
  if (scan.from != std::string::npos && from >= scan.from &&
      (scan.found == std::string::npos || scan.found + 1 - patternLength >= from)) {
    return scan.found;
  }
  const size_t found = seekForCloseTag(text, from, name);
  scanWork_ += (found == std::string::npos ? text.size() : found + 1) - from;
  scan = {from, found};
  return found;
}

template <class List>
bool Tokenizator::processHtmlTag(const std::string& text, size_t& pos, List& tokens) {
  if (pos >= text.size() || text[pos] != '<') return false;
  size_t p = pos + 1;
  bool closing = false;
  if (p < text.size() && text[p] == '/') {
    closing = true;
    ++p;
  }
  const size_t nameBegin = p;
  while (p < text.size()) {
    const unsigned char c = At(text, p);
    if (internal::IsAsciiSpace(c) || c == '>' || c == '/') break;
    if (c == '<') return false;
    ++p;
  }
  if (p >= text.size() || p == nameBegin) return false;
  const std::string name = AsciiLowerCopy(std::string_view(text).substr(nameBegin, p - nameBegin));
  const auto tag = htmlTags_.find(name);
  if (tag == htmlTags_.end()) return false;
  if (text[p] == '/') closing = true;
  const size_t greater = nextGreater(text, p);
  if (greater == std::string::npos) return false;
  size_t last = greater;
  if (!closing && tag->second.withContent) {
    const size_t close = closeTag(text, greater, name);
    if (close != std::string::npos) last = close;
  }
  AddToken(tokens, pos, last + 1 - pos, kKindSeparator, kTagText);
  pos = last + 1;
  return true;
}

template <class List>
bool Tokenizator::processHashTag(const std::string& text, size_t& pos, List& tokens) {
  if (pos >= text.size()) return false;
  if (!tokens.empty() && tokens.back().kind > kKindSeparator) return false;
  const char sign = text[pos];
  if (sign != '#' && sign != '@') return false;
  size_t p = pos + 1;
  while (p < text.size() && (IsAlnum(At(text, p)) || text[p] == '_' || text[p] == '-')) ++p;
  if (p == pos + 1) return false;
  AddToken(tokens, pos, p - pos, sign == '#' ? kKindHashTag : kKindMention,
           std::string_view(text).substr(pos, p - pos));
  pos = p;
  return true;
}

template <class List>
bool Tokenizator::processPunct(const std::string& text, size_t& pos, List& tokens) {
  if (pos >= text.size() || !IsPunct(At(text, pos))) return false;
  size_t p = pos + 1;
  if (text[pos] == '.') {
    while (p < text.size() && text[p] == '.') ++p;
  }
  SLemma& token =
      AddToken(tokens, pos, p - pos, kKindPunct, std::string_view(text).substr(pos, p - pos));
  if (token.text == "<" || token.text == "(" || token.text == "[") {
    token.descriptors.push_back(kOpenDesc);
  } else if (token.text == ">" || token.text == ")" || token.text == "]") {
    token.descriptors.push_back(kCloseDesc);
  }
  pos = p;
  return true;
}

template <class List>
bool Tokenizator::processSpace(const std::string& text, size_t& pos, List& tokens) {
  if (pos >= text.size() || !IsSpaceClass(At(text, pos))) return false;
  size_t p = pos + 1;
  while (p < text.size() && IsSpaceClass(At(text, p))) ++p;
  SLemma& token =
      AddToken(tokens, pos, p - pos, kKindSeparator, std::string_view(text).substr(pos, p - pos));
  // One pass for both marks: most runs are a byte or two, for which the
  // library's two searches cost more than the bytes.
  bool line = false, blank = false;
  for (const char c : token.text) {
    line = line || c == '\n';
    blank = blank || c == ' ';
  }
  // Room for both at once: a blank run across lines would otherwise move
  // its first mark. The room of a list dropped before when there is one.
  if ((line || blank) && !descriptorRooms_.empty()) {
    token.descriptors = std::move(descriptorRooms_.back());
    descriptorRooms_.pop_back();
  }
  token.descriptors.reserve(size_t{line} + size_t{blank});
  if (line) token.descriptors.push_back(kLineDesc);
  if (blank) token.descriptors.push_back(kBlankDesc);
  pos = p;
  return true;
}

}  // namespace morphology
