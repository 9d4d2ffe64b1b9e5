#include "morphology/plm_writer.h"

#include <charconv>
#include <ostream>

#include "morphology/cp1251_ctype.h"

namespace morphology {

namespace {

void AppendNumber(std::string* out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

// Left-aligned in width columns; a longer number is written whole.
void AppendField(std::string* out, uint64_t v, size_t width) {
  const size_t before = out->size();
  AppendNumber(out, v);
  const size_t used = out->size() - before;
  if (used < width) out->append(width - used, ' ');
}

void Pad(std::string* out, size_t length, size_t column) {
  out->append(length < column - 1 ? column - length : 1, ' ');
}

void Write(std::ostream& os, const std::string& s) {
  os.write(s.data(), static_cast<std::streamsize>(s.size()));
}

constexpr const char* kUnknown = "??";

}  // namespace

const std::string& CPlmWriter::FirstLine() {
  static const std::string line = std::string(32, ' ') + "0 -1 0 \xCD\xD7\xD2\n";  // "НЧТ"
  return line;
}

void CPlmWriter::writeLemma(std::ostream& os, const SLemma& token, bool part) {
  std::string out;
  AppendLemma(out, token, part);
  Write(os, out);
}

void CPlmWriter::AppendLemma(std::string& out, const SLemma& token, bool part) const {
  if (token.kind == kKindPunct || token.kind == kKindSeparator) {
    if (part) out += "  ";
    AppendTokenColumns(&out, token);
    out += '\n';
    return;
  }
  // The token columns are the same on every line of the token: written
  // once, then copied from the first line.
  size_t columnsStart = std::string::npos;
  size_t columnsLength = 0;
  auto columns = [&] {
    if (columnsStart != std::string::npos) {
      out.append(out, columnsStart, columnsLength);
      return;
    }
    columnsStart = out.size();
    AppendTokenColumns(&out, token);
    columnsLength = out.size() - columnsStart;
  };
  if (token.kind != kKindRuWord && token.kind != kKindEngWord) {
    if (part) out += "  ";
    columns();
    out += "  - ";
    out += token.text;
    out += "   ";
    out += kUnknown;
    out += '\n';
    return;
  }
  const bool ru = token.kind == kKindRuWord;
  std::string& form = formScratch_;
  form.assign(token.text);
  if (ru) {
    ToUpperCase(form);
  } else {
    ToLowerCase(form);
  }
  for (size_t i = 0; i < token.readings.size(); ++i) {
    const SMorphInfo& mi = token.readings[i];
    if (part || i > 0) out += "  ";
    columns();
    out += "  ";
    if (mi.classLetter != 0) {
      out += mi.classLetter;
      out += ' ';
    }
    out += mi.mark;
    out += ' ';
    // The lemma: the normal form of the compound, or the form less its cut
    // bytes with the reading's ending.
    const size_t lemmaStart = out.size();
    if (!token.normalForm.empty()) {
      out += token.normalForm;
    } else {
      out.append(form, 0, mi.cutLength > form.size() ? form.size() : form.size() - mi.cutLength);
      out += ru ? vocabularies_.getRuTailDecode(mi.tail) : vocabularies_.getEngTailDecode(mi.tail);
    }
    Pad(&out, out.size() - lemmaStart, 30);
    out += ru ? vocabularies_.getRuDeftongDecode(mi.deftong)
              : vocabularies_.getEngDeftongDecode(mi.deftong);
    out += '\n';
  }
  if (token.readings.empty() || token.guessed) {
    if (part || !token.readings.empty()) out += "  ";
    columns();
    out += "  - ";
    out += form;
    Pad(&out, form.size(), 30);
    out += kUnknown;
    out += '\n';
  }
}

void CPlmWriter::writeCompound(std::ostream& os, const SCompound& compound) {
  std::string out;
  AppendCompound(out, compound);
  Write(os, out);
}

void CPlmWriter::AppendCompound(std::string& out, const SCompound& compound) const {
  if (compound.kind > kKindSentenceEnd) AppendLemma(out, compound, false);
  for (const SLemma& part : compound.parts) AppendLemma(out, part, true);
}

void CPlmWriter::saveDocumentToStream(std::ostream& os, const std::vector<SCompound>& compounds) {
  // Written in pieces, so a long text never needs a second copy of its PLM.
  std::string out;
  for (const SCompound& c : compounds) {
    AppendCompound(out, c);
    if (out.size() >= (1u << 16)) {
      Write(os, out);
      out.clear();
    }
  }
  Write(os, out);
}

void CPlmWriter::saveStsToStream(std::ostream& os, const std::vector<SCompound>& compounds) {
  std::string out;
  AppendSts(out, compounds);
  Write(os, out);
}

void CPlmWriter::AppendSts(std::string& out, const std::vector<SCompound>& compounds) const {
  uint64_t paragraphs = 0;
  uint64_t number = 0;
  size_t i = 0;
  const size_t n = compounds.size();
  while (i < n) {
    if (compounds[i].paragraph != 0) ++paragraphs;
    if (compounds[i].kind != kKindSentenceBegin) {
      ++i;
      continue;
    }
    // A begin marker that ends the list writes nothing, and the table ends.
    if (i + 1 >= n) break;
    size_t end = i + 1;
    std::string text;
    while (end < n && compounds[end].kind != kKindSentenceEnd) {
      if (compounds[end].paragraph != 0) ++paragraphs;
      if (compounds[end].kind == kKindSeparator) {
        text += ' ';
      } else {
        text += compounds[end].text;
      }
      ++end;
    }
    uint64_t first, last;
    if (end == i + 1) {
      first = compounds[end].offset;
      last = first + 1;
    } else {
      first = compounds[i + 1].offset;
      last = uint64_t{compounds[end - 1].offset} + 1;
    }
    AppendField(&out, first, 8);
    AppendField(&out, last, 8);
    AppendField(&out, text.size(), 7);
    AppendField(&out, paragraphs, 7);
    AppendField(&out, ++number, 7);
    out += "0  ";
    out += text;
    out += '\n';
    i = end;  // the end marker's own paragraph mark counts on the next pass
  }
}

}  // namespace morphology
