// A small stand-in for the morphology library, built only for the tests of
// its binding. It exports the three entry points with the library's buffer
// rules and writes a simple but well-formed PLM text: words (Russian "ЛЕ",
// Latin "ИЛЕ"), numbers ("ЦК"), punctuation ("ЗПР") and separators ("РЗД"),
// each word with one reading whose lemma is the upper-cased word. Sentences
// end at ".", "!" and "?". The sentence table gets one line per sentence and
// a last line "#", 35 blanks, "dir=<folder> len=<input length>" so tests
// can see what the binding passed in; the blanks keep the folder out of the
// table's number columns, which readers of the table parse whatever the
// folder's length. Compiled with STUB_MORPH_OMIT=<name> the entry point of
// that name is left out; an open folder ending in "null_handle" makes
// _OpenMorph return null.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/morph_api.h"

namespace {

struct Engine {
  std::string dir;
  std::string plm;
  std::string sts;
};

unsigned char Upper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0) return c - 0x20;
  if (c == 0xB8) return 0xA8;
  return c;
}
bool IsUpper(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF) || c == 0xA8;
}
bool IsLatin(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsWordByte(unsigned char c) { return IsLatin(c) || c >= 0xC0 || c == 0xA8 || c == 0xB8; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsSpace(unsigned char c) { return c <= 0x20; }

std::string Pad(size_t len, size_t width) {
  return std::string(len < width ? width - len : 1, ' ');
}

[[maybe_unused]] void Analyse(Engine* e, const char* text, int32_t len) {
  e->plm.assign(32, ' ');
  e->plm += "0 -1 0 \xCD\xD7\xD2\n";  // НЧТ
  e->sts.clear();
  int sentence = 0;
  bool need_sentence = true;
  bool first = true;
  size_t sent_begin = 0;
  std::string sent_text;
  int32_t i = 0;
  while (i < len) {
    const auto c = static_cast<unsigned char>(text[i]);
    int32_t j = i + 1;
    std::string kind;
    if (IsSpace(c)) {
      while (j < len && IsSpace(static_cast<unsigned char>(text[j]))) ++j;
      kind = "\xD0\xC7\xC4";  // РЗД
    } else if (IsWordByte(c)) {
      while (j < len && IsWordByte(static_cast<unsigned char>(text[j]))) ++j;
      kind = IsLatin(c) ? "\xC8\xCB\xC5" : "\xCB\xC5";  // ИЛЕ / ЛЕ
    } else if (IsDigit(c)) {
      while (j < len && IsDigit(static_cast<unsigned char>(text[j]))) ++j;
      kind = "\xD6\xCA";  // ЦК
    } else {
      kind = "\xC7\xCF\xD0";  // ЗПР
    }
    const std::string source(text + i, j - i);
    const bool separator = IsSpace(c);
    const std::string written = separator ? std::string("\x81") : source;
    std::string line = written + Pad(written.size(), 32) + std::to_string(written.size()) + " " +
                       std::to_string(i) + " " + std::to_string(j - i) + " " + kind;
    const bool word = IsWordByte(c);
    if (word) {
      bool all_upper = true;
      for (char ch : source) all_upper = all_upper && IsUpper(static_cast<unsigned char>(ch));
      line += all_upper && source.size() > 1 ? " \xC1\xC1" : IsUpper(c) ? " \xC1\xE1" : " \xE1\xE1";
    }
    const bool ends = kind == "\xC7\xCF\xD0" && (c == '.' || c == '!' || c == '?');
    if (need_sentence && !separator) {
      ++sentence;
      need_sentence = false;
      sent_begin = static_cast<size_t>(i);
      sent_text.clear();
      line += " \xD1\xD2\xD1" + std::to_string(sentence);  // СТС
    }
    if (ends) line += " \xCA\xCF\xD0";  // КПР
    if (first && !separator) {
      line +=
          " \xC0\xC1\xC7"
          "1";  // АБЗ1
      first = false;
    }
    if (word) {
      std::string lemma;
      for (char ch : source) lemma += static_cast<char>(Upper(static_cast<unsigned char>(ch)));
      line += "  + " + lemma + Pad(lemma.size(), 30) + "\xD1\xC5";  // СЕ
    }
    e->plm += line + "\n";
    if (!need_sentence) sent_text += separator ? std::string(" ") : source;
    if (ends || (j >= len && !need_sentence)) {
      e->sts += std::to_string(sent_begin) + " " + std::to_string(j) + " " +
                std::to_string(sent_text.size()) + " 1 " + std::to_string(sentence) + " 0  " +
                sent_text + "\n";
      need_sentence = true;
    }
    i = j;
  }
  e->sts += "#" + std::string(35, ' ') + "dir=" + e->dir + " len=" + std::to_string(len) + "\n";
}

}  // namespace

extern "C" {

#ifndef STUB_MORPH_OMIT_OPEN
__attribute__((visibility("default"))) void* _OpenMorph(const char* dir) {
  try {
    std::string d = dir != nullptr ? dir : "";
    const std::string suffix = "null_handle";
    if (d.size() >= suffix.size() &&
        d.compare(d.size() - suffix.size(), suffix.size(), suffix) == 0)
      return nullptr;
    auto* e = new Engine;
    e->dir = d;
    return e;
  } catch (...) {
    return nullptr;
  }
}
#endif

#ifndef STUB_MORPH_OMIT_PROCESS
__attribute__((visibility("default"))) void _ProcessMorph(void* morph, const char* in,
                                                          int32_t in_len, char** plm,
                                                          int32_t* plm_len, char** sts,
                                                          int32_t* sts_len) {
  try {
    auto* e = static_cast<Engine*>(morph);
    if (e == nullptr || in == nullptr || in_len < 0) {
      if (plm) *plm = nullptr;
      if (plm_len) *plm_len = 0;
      if (sts) *sts = nullptr;
      if (sts_len) *sts_len = 0;
      return;
    }
    Analyse(e, in, in_len);
    if (plm) *plm = e->plm.data();
    if (plm_len) *plm_len = static_cast<int32_t>(e->plm.size());
    if (sts) *sts = e->sts.data();
    if (sts_len) *sts_len = static_cast<int32_t>(e->sts.size());
  } catch (...) {
    if (plm) *plm = nullptr;
    if (sts) *sts = nullptr;
  }
}
#endif

#ifndef STUB_MORPH_OMIT_CLOSE
__attribute__((visibility("default"))) void _CloseMorph(void* morph) {
  delete static_cast<Engine*>(morph);
}
#endif

}  // extern "C"
