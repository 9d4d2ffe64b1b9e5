// The operator-language text of a peer query set's line: the operator name
// of the shared query sets and its terms (already written as index terms).
#pragma once

#include <string>
#include <vector>

namespace bench {

inline std::string OperatorText(const std::string& op, const std::vector<std::string>& terms) {
  std::string list;
  for (size_t i = 0; i < terms.size(); ++i) list += (i ? "," : "") + terms[i];
  if (op == "TERM") return terms.at(0);
  if (op == "AND2" || op == "AND3") return "AND(" + list + ")";
  if (op == "OR3") return "OR(" + list + ")";
  if (op == "PHRASE2") return "PHRASE(" + list + ")";
  if (op == "NEAR8") return "POS_WINDOW(8, AND(" + list + "))";
  if (op == "ANDNOT") return "MINUS(" + list + ")";
  return "";
}

}  // namespace bench
