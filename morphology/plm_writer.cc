#include "morphology/plm_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ostream>
#include <string_view>

#include "core/short_copy.h"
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

void Write(std::ostream& os, std::string_view s) {
  os.write(s.data(), static_cast<std::streamsize>(s.size()));
}

constexpr std::string_view kUnknown = "??";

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

namespace {

// Room for up to most bytes at the end of out, written through a pointer:
// one size check per token instead of one per field. The destructor takes
// what was written into the text. out_ is declared before p, in the order
// the constructor lists them, as members are made in the order declared
// (and -Wall warns of a list in another).
class Room {
 public:
  Room(CPlmWriter::TextRoom& out, size_t most) : out_(out), p(out.Make(most)) {}
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  ~Room() { out_.used = static_cast<size_t>(p - out_.text.data()); }

  void Put(char c) { *p++ = c; }
  void Put(std::string_view s) {
    core::CopyShort(p, s.data(), s.size());
    p += s.size();
  }
  // Blanks after a field of length bytes up to column, at least one.
  void Pad(size_t length, size_t column) {
    const size_t n = length < column - 1 ? column - length : 1;
    core::FillBlanks(p, n);
    p += n;
  }

 private:
  CPlmWriter::TextRoom& out_;

 public:
  char* p;
};

// The most Room::Pad writes for a field padded to column 30.
constexpr size_t kPadMost = 30;

}  // namespace

void CPlmWriter::TextRoom::Grow(size_t most) {
  if (exact) {
    // The capacity still doubles, so that a text made a call at a time is
    // copied a few times only.
    if (used + most > text.capacity()) text.reserve(std::max(used + most, text.capacity() * 2));
    text.resize(used + most);
    return;
  }
  // Doubled, within the room reserved where there is enough of it.
  size_t size = std::max(used + most, text.size() * 2);
  if (used + most <= text.capacity()) size = std::min(size, text.capacity());
  text.resize(size);
}

void CPlmWriter::AppendLemma(std::string& out, const SLemma& token, bool part) const {
  TextRoom room{out, out.size(), true};
  AppendLemma(room, token, part);
  out.resize(room.used);
}

void CPlmWriter::AppendLemma(TextRoom& out, const SLemma& token, bool part) const {
  const size_t columnsMost = TokenColumnsBound(token);
  if (token.kind == kKindPunct || token.kind == kKindSeparator) {
    Room room(out, 2 + columnsMost + 1);
    if (part) room.Put("  ");
    room.p = WriteTokenColumns(room.p, token);
    room.Put('\n');
    return;
  }
  if (token.kind != kKindRuWord && token.kind != kKindEngWord) {
    Room room(out, 2 + columnsMost + 4 + token.text.size() + 3 + 2 + 1);
    if (part) room.Put("  ");
    room.p = WriteTokenColumns(room.p, token);
    room.Put("  - ");
    room.Put(token.text);
    room.Put("   ");
    room.Put(kUnknown);
    room.Put('\n');
    return;
  }
  const bool ru = token.kind == kKindRuWord;
  // The form copied and cased in one pass.
  std::string& form = formScratch_;
  form.resize(token.text.size());
  const char* from = token.text.data();
  char* to = form.data();
  if (ru) {
    for (size_t i = 0; i < form.size(); ++i) to[i] = ToUpperCp1251(from[i]);
  } else {
    for (size_t i = 0; i < form.size(); ++i) to[i] = ToLowerCp1251(from[i]);
  }
  auto tailOf = [&](const SMorphInfo& mi) -> const std::string& {
    return ru ? vocabularies_.getRuTailDecode(mi.tail) : vocabularies_.getEngTailDecode(mi.tail);
  };
  auto grammarOf = [&](const SMorphInfo& mi) -> const std::string& {
    return ru ? vocabularies_.getRuDeftongDecode(mi.deftong)
              : vocabularies_.getEngDeftongDecode(mi.deftong);
  };
  const bool unknownLine = token.readings.empty() || token.guessed;
  size_t most = unknownLine ? 2 + columnsMost + 4 + form.size() + kPadMost + 2 + 1 : 0;
  for (const SMorphInfo& mi : token.readings) {
    const size_t lemma =
        token.normalForm.empty() ? form.size() + tailOf(mi).size() : token.normalForm.size();
    most += 2 + columnsMost + 2 + 2 + 2 + lemma + kPadMost + grammarOf(mi).size() + 1;
  }
  Room room(out, most);
  // The token columns are the same on every line of the token: written
  // once, then copied from the first line.
  const char* columns = nullptr;
  size_t columnsLength = 0;
  auto putColumns = [&] {
    if (columns != nullptr) {
      room.Put(std::string_view(columns, columnsLength));
      return;
    }
    columns = room.p;
    room.p = WriteTokenColumns(room.p, token);
    columnsLength = static_cast<size_t>(room.p - columns);
  };
  for (size_t i = 0; i < token.readings.size(); ++i) {
    const SMorphInfo& mi = token.readings[i];
    if (part || i > 0) room.Put("  ");
    putColumns();
    room.Put("  ");
    if (mi.classLetter != 0) {
      room.Put(mi.classLetter);
      room.Put(' ');
    }
    room.Put(mi.mark);
    room.Put(' ');
    // The lemma: the normal form of the compound, or the form less its cut
    // bytes with the reading's ending.
    const char* lemmaStart = room.p;
    if (!token.normalForm.empty()) {
      room.Put(token.normalForm);
    } else {
      room.Put(std::string_view(form).substr(
          0, mi.cutLength > form.size() ? form.size() : form.size() - mi.cutLength));
      room.Put(tailOf(mi));
    }
    room.Pad(static_cast<size_t>(room.p - lemmaStart), 30);
    room.Put(grammarOf(mi));
    room.Put('\n');
  }
  if (unknownLine) {
    if (part || !token.readings.empty()) room.Put("  ");
    putColumns();
    room.Put("  - ");
    room.Put(form);
    room.Pad(form.size(), 30);
    room.Put(kUnknown);
    room.Put('\n');
  }
}

void CPlmWriter::writeCompound(std::ostream& os, const SCompound& compound) {
  std::string out;
  AppendCompound(out, compound);
  Write(os, out);
}

void CPlmWriter::AppendCompound(std::string& out, const SCompound& compound) const {
  TextRoom room{out, out.size(), true};
  AppendCompound(room, compound);
  out.resize(room.used);
}

void CPlmWriter::AppendCompound(TextRoom& out, const SCompound& compound) const {
  if (compound.kind > kKindSentenceEnd) AppendLemma(out, compound, false);
  for (const SLemma& part : compound.parts) AppendLemma(out, part, true);
}

void CPlmWriter::saveDocumentToStream(std::ostream& os, const std::vector<SCompound>& compounds) {
  // Written in pieces, so a long text never needs a second copy of its PLM;
  // the room of a piece is made once and written over by the next.
  std::string out;
  TextRoom room{out, 0};
  for (const SCompound& c : compounds) {
    AppendCompound(room, c);
    if (room.used >= (1u << 16)) {
      Write(os, std::string_view(out.data(), room.used));
      room.used = 0;
    }
  }
  Write(os, std::string_view(out.data(), room.used));
}

void CPlmWriter::saveStsToStream(std::ostream& os, const std::vector<SCompound>& compounds) {
  std::string out;
  AppendSts(out, compounds);
  Write(os, out);
}

void CPlmWriter::AppendSts(std::string& out, const std::vector<SCompound>& compounds) const {
  StsCursor cursor;
  AppendSts(out, compounds, compounds.size(), cursor);
}

void CPlmWriter::AppendSts(std::string& out, const std::vector<SCompound>& compounds, size_t until,
                           StsCursor& cursor) const {
  // Worked on in locals, which the bytes written cannot alias.
  uint64_t paragraphs = cursor.paragraphs;
  uint64_t number = cursor.number;
  size_t i = cursor.next;
  const size_t n = compounds.size();
  until = std::min(until, n);
  // A sentence begun before until ends before it: until follows an end
  // marker or is the end of the list.
  while (i < until) {
    if (compounds[i].paragraph != 0) ++paragraphs;
    if (compounds[i].kind != kKindSentenceBegin) {
      ++i;
      continue;
    }
    // A begin marker that ends the list writes nothing, and the table ends.
    if (i + 1 >= n) {
      i = n;
      break;
    }
    // The sentence's text is measured first and then written straight
    // after its fields, not gathered in a string of its own and copied.
    size_t end = i + 1;
    size_t length = 0;
    while (end < n && compounds[end].kind != kKindSentenceEnd) {
      if (compounds[end].paragraph != 0) ++paragraphs;
      length += compounds[end].kind == kKindSeparator ? 1 : compounds[end].text.size();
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
    AppendField(&out, length, 7);
    AppendField(&out, paragraphs, 7);
    AppendField(&out, ++number, 7);
    out += "0  ";
    const size_t at = out.size();
    out.resize(at + length + 1);
    char* p = out.data() + at;
    for (size_t k = i + 1; k < end; ++k) {
      if (compounds[k].kind == kKindSeparator) {
        *p++ = ' ';
      } else {
        const std::string& text = compounds[k].text;
        std::memcpy(p, text.data(), text.size());
        p += text.size();
      }
    }
    *p = '\n';
    i = end;  // the end marker's own paragraph mark counts on the next pass
  }
  cursor = {i, paragraphs, number};
}

}  // namespace morphology
