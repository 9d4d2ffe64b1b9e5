#include "morphology/token.h"

#include <array>
#include <charconv>
#include <ostream>
#include <string_view>

namespace morphology {

const char* const WordTypeText[kWordTypeCount] = {
    "SNB",          "SBE",          "\xC7\xCF\xD0", "\xD0\xC7\xC4", "\xCB\xC5",
    "\xC8\xCB\xC5", "\xD6\xCA",     "\xD6\xC1\xCA", "\xD3\xD0\xCB", "\xC4\xCC\xCD",
    "\xC5\xCC\xCB", "\xC5\xCC\xD7", "\xD7\xD3\xD0", "\xD5\xD8\xD2", "\xD4\xCB\xC2"};

const char* const WordCaseText[4] = {"\xE1\xE1", "\xC1\xE1", "\xC1\xC1", ""};

namespace {

void AppendNumber(std::string* out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

constexpr std::string_view kSentenceMark = " \xD1\xD2\xD1";     // " СТС"
constexpr std::string_view kSentenceEndMark = " \xCA\xCF\xD0";  // " КПР"
constexpr std::string_view kParagraphMark = " \xC0\xC1\xC7";    // " АБЗ"
constexpr char kSeparatorText = '\x81';

}  // namespace

void SToken::addDesc(const std::string& field) {
  for (int k = 0; k < kWordTypeCount; ++k) {
    if (field == WordTypeText[k]) {
      kind = k;
      return;
    }
  }
  for (uint32_t c = 0; c < 3; ++c) {
    if (field == WordCaseText[c]) {
      caseCode = c;
      return;
    }
  }
  descriptors.push_back(field);
}

SLemma::SLemma(const SLemma& lemma, const SMorphInfo& reading) : SLemma(lemma) {
  readings.push_back(reading);
}

const char* KindName(int32_t kind) {
  return kind >= 0 && kind < kWordTypeCount ? WordTypeText[kind] : "";
}

namespace {

// The kind names with their lengths, for the writer's hot path.
const std::array<std::string_view, kWordTypeCount> kKindNames = [] {
  std::array<std::string_view, kWordTypeCount> names;
  for (int k = 0; k < kWordTypeCount; ++k) names[static_cast<size_t>(k)] = WordTypeText[k];
  return names;
}();

std::string_view KindNameView(int32_t kind) {
  return kind >= 0 && kind < kWordTypeCount ? kKindNames[static_cast<size_t>(kind)]
                                            : std::string_view();
}

}  // namespace

void AppendTokenColumns(std::string* out, const SToken& token) {
  size_t length;
  if (token.kind == kKindSeparator) {
    out->push_back(kSeparatorText);
    length = 1;
  } else {
    const std::string& text = token.source.empty() ? token.text : token.source;
    out->append(text);
    length = text.size();
  }
  out->append(length < 31 ? 32 - length : 1, ' ');
  AppendNumber(out, length);
  out->push_back(' ');
  AppendNumber(out, token.offset);
  out->push_back(' ');
  AppendNumber(out, token.sourceLength);
  out->push_back(' ');
  out->append(KindNameView(token.kind));
  if ((token.kind == kKindRuWord || token.kind == kKindEngWord) && token.caseCode < kCaseNone) {
    out->push_back(' ');
    out->append(WordCaseText[token.caseCode], 2);  // every case name has two bytes
  }
  if (token.sentence != 0) {
    out->append(kSentenceMark);
    AppendNumber(out, token.sentence);
  }
  if (token.sentenceEnd) out->append(kSentenceEndMark);
  if (token.paragraph != 0) {
    out->append(kParagraphMark);
    AppendNumber(out, token.paragraph);
  }
  for (const std::string& d : token.descriptors) {
    out->push_back(' ');
    out->append(d);
  }
}

std::ostream& operator<<(std::ostream& os, const SLemma& token) {
  std::string out;
  AppendTokenColumns(&out, token);
  return os.write(out.data(), static_cast<std::streamsize>(out.size()));
}

}  // namespace morphology
