// SDeftong: one parsed line of the grammar-code table ru/AGRAMTAB.TAB (code,
// part of speech, case, number, gender and the set of all grammemes), and the
// parser of one such line. Plain value; thread-safe.
#pragma once

#include <iosfwd>
#include <set>
#include <string>

namespace morphology {

struct SDeftong {
  std::string code;          // first token: the two-letter grammar code
  std::string partOfSpeech;  // third token
  std::string gramCase;      // last of "им" "рд" "дт" "вн" "тв" "пр" seen
  std::string gramNumber;    // last of "ед" "мн" seen
  std::string gramGender;    // last of "мр" "жр" "ср" seen
  std::set<std::string> grammemes;
};

// Parses one table line (CP1251). The caller skips empty lines and lines
// beginning with '*'.
SDeftong ParseDeftongLine(const std::string& line);

// Debugging aid: "code partOfSpeech gender;case;number".
std::ostream& operator<<(std::ostream& os, const SDeftong& d);

}  // namespace morphology
