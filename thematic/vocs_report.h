// Text reports on a thematic vocabulary for people and scripts: a concept
// with its names, domain and relations; the concepts below it; a rubric by
// code or name.
// Reports are CP1251 lines; the command-line tool converts at its edge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace thematic {

class TQuorvyVocs;

// "<id> <name> | <English name> | domain <d> | <relations>", or "" when the
// concept (given by id or by Russian name) is not there.
std::string ConceptReport(TQuorvyVocs& v, std::string_view IdOrName);
// The concept's line, then one indented line per concept below it, down to
// Depth levels (each concept once).
std::string TreeReport(TQuorvyVocs& v, int32_t Id, int32_t Depth);
// "<rubricator>:<rubric> <name line>" with its hosted rubrics, formula
// lines and concept rubrics' concepts; "" when no rubric has that code or
// name.
std::string RubricReport(TQuorvyVocs& v, std::string_view CodeOrName);

}  // namespace thematic
