/*
 * Writes a reading as six fields with single blanks between them and parses that form back, taking
 * bytes straight from the stream so that neither direction depends on its locale.
 */
#include "morphology/morph_info.h"

#include <charconv>
#include <istream>
#include <ostream>
#include <string>

namespace morphology {

std::ostream& operator<<(std::ostream& os, const SMorphInfo& mi) {
  // Digits are formed without the stream's locale so a host's grouping rules
  // never reach the stored text form.
  std::string out;
  // Ten digits are the most a 32-bit value needs, so to_chars cannot run out of room and its error
  // code goes unchecked.
  char buf[16];
  for (unsigned v :
       {unsigned{mi.tail}, unsigned{mi.deftong}, unsigned{mi.cutLength}, unsigned{mi.paradigm}}) {
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
    out.push_back(' ');
  }
  out.push_back(mi.mark);
  out.push_back(' ');
  out.push_back(mi.classLetter);
  // Being unformatted, write ignores any field width set on the stream and passes a zero class
  // letter through.
  return os.write(out.data(), static_cast<std::streamsize>(out.size()));
}

namespace {

bool IsBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips white space, then reads one unsigned decimal number.
bool ReadNumber(std::istream& is, unsigned long* value) {
  int c;
  while ((c = is.peek()) != std::char_traits<char>::eof() && IsBlank(c)) is.get();
  std::string digits;
  // Peeking leaves the byte that ends the number unread; a minus sign yields no digits and so
  // fails.
  while ((c = is.peek()) != std::char_traits<char>::eof() && c >= '0' && c <= '9') {
    digits.push_back(static_cast<char>(is.get()));
  }
  if (digits.empty()) return false;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
  return r.ec == std::errc();
}

bool ReadChar(std::istream& is, char* value) {
  int c;
  // A zero byte is not blank, so a zero class letter reads back intact.
  while ((c = is.get()) != std::char_traits<char>::eof() && IsBlank(c)) {
  }
  if (c == std::char_traits<char>::eof()) return false;
  *value = static_cast<char>(c);
  return true;
}

}  // namespace

std::istream& operator>>(std::istream& is, SMorphInfo& mi) {
  unsigned long tail, deftong, cut, paradigm;
  char mark, classLetter;
  // Parsed into locals in text order, stopping at the first failure; bytes already consumed are
  // not put back.
  if (ReadNumber(is, &tail) && ReadNumber(is, &deftong) && ReadNumber(is, &cut) &&
      ReadNumber(is, &paradigm) && ReadChar(is, &mark) && ReadChar(is, &classLetter)) {
    mi.tail = static_cast<uint16_t>(tail);
    mi.deftong = static_cast<uint16_t>(deftong);
    mi.cutLength = static_cast<uint8_t>(cut);
    mi.paradigm = static_cast<uint16_t>(paradigm);
    mi.mark = mark;
    mi.classLetter = classLetter;
  } else {
    is.setstate(std::ios::failbit);
  }
  return is;
}

}  // namespace morphology
