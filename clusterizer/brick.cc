/*
 * Holds n-gram weights per document in sorted rows and measures how alike two documents are by the
 * dot product of their rows. The weights are rewritten in place, so order matters: ProcessTF
 * expects raw counts, CalculateWeight turns the counts that are left into weights, and Norm then
 * scales a row to length 1. Reverse swaps rows and columns, giving the documents of an n-gram
 * instead of the n-grams of a document. A CBrick passes these steps on to its named tables and
 * joins their results with indexWeight.
 */
#include "clusterizer/brick.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "clusterizer/ngram.h"
#include "core/progress_string.h"

namespace clusterizer {

using core::CProgressString;

void CSingleBrick::Add(uint32_t key, const std::vector<std::pair<uint32_t, double>>& entries) {
  SRow row(entries.begin(), entries.end());
  const auto before = [](const auto& a, const auto& b) { return a.first < b.first; };
  const auto notBefore = [](const auto& a, const auto& b) { return a.first >= b.first; };
  // Finding no neighbours with a.first >= b.first proves that the keys strictly ascend, so sorting
  // can be skipped. An empty list passes as well and stores an empty row.
  if (std::adjacent_find(row.begin(), row.end(), notBefore) == row.end()) {
    table[key] = std::move(row);  // already ascending without repeats
    return;
  }
  // Stable, so the first pair of a key stays in front and wins.
  std::stable_sort(row.begin(), row.end(), before);
  // The list (5,1) (3,2) (5,4) is now (3,2) (5,1) (5,4), and unique keeps (3,2) (5,1). Weights of
  // a repeated key are not added up.
  row.erase(std::unique(row.begin(), row.end(),
                        [](const auto& a, const auto& b) { return a.first == b.first; }),
            row.end());
  table[key] = std::move(row);
}

// Both bounds are inclusive: 2 and 5 keep counts from 2 to 5. With 0 and 0, only negative weights
// are erased. A row that loses all its entries stays in the table as an empty row.
void CSingleBrick::ProcessTF(uint32_t minimum, uint32_t maximum) {
  for (auto& [key, row] : table) {
    std::erase_if(row, [&](const auto& e) {
      return e.second < static_cast<double>(minimum) ||
             (maximum != 0 && e.second > static_cast<double>(maximum));
    });
  }
}

void CSingleBrick::CalculateWeight(double termOffset, double lengthScale, double averageLength,
                                   double countPenalty, double countFloor, double baseWeight,
                                   const CIdfTable& idf) {
  for (auto& [key, row] : table) {
    // The length of a document is its number of different codes after ProcessTF, not the sum of
    // their counts.
    const uint32_t dl = static_cast<uint32_t>(row.size());
    for (auto& [code, weight] : row) {
      const double tf = weight;
      // The term share grows with tf but stays below 1 for positive inputs, and long rows damp it.
      // With tf 2, dl 240, lengthScale 1.5, averageLength 360 and termOffset 0.5 it is 2 / (1 +
      // 2.5), about 0.57.
      const double t = tf / (dl * lengthScale / averageLength + (tf + termOffset));
      const auto it = idf.find(code);
      // A code missing from the idf table is treated like one found in 10 documents, whose log10
      // is 1.
      const double g = it != idf.end() ? std::log10(static_cast<double>(it->second)) : 1.0;
      // Common codes count for less: with countPenalty 0.16, a code of 1000 documents gets 1 - 3 *
      // 0.16 = 0.52. countFloor keeps rare codes from gaining more than a fixed share.
      const double q = 1.0 - std::max(countFloor, g) * countPenalty;
      weight = (1.0 - baseWeight) * t * q + baseWeight;
    }
  }
}

// A row (3, 4) has length 5 and becomes (0.6, 0.8). Afterwards the dot product of two rows is
// their cosine.
void CSingleBrick::Norm() {
  for (auto& [key, row] : table) {
    double sum = 0.0;
    for (const auto& e : row) sum += e.second * e.second;
    const double s = std::sqrt(sum);
    // Dividing by 0 would fill the row with NaN, which would spread into later sums.
    if (s == 0.0) continue;
    for (auto& e : row) e.second /= s;
  }
}

// Rows 1 {7: 0.6} and 2 {7: 0.8} become the single row 7 {1: 0.6, 2: 0.8}. A document with an
// empty row leaves no trace in the result.
std::unique_ptr<CSingleBrick> CSingleBrick::Reverse() const& {
  auto out = std::make_unique<CSingleBrick>(!reversed, ngramKeys);
  out->indexWeight = indexWeight;
  // Source rows in ascending order, so each new row fills in ascending order.
  for (const auto& [key, row] : table)
    for (const auto& [column, weight] : row) out->table[column].emplace_back(key, weight);
  return out;
}

std::unique_ptr<CSingleBrick> CSingleBrick::Reverse() && {
  auto out = std::make_unique<CSingleBrick>(!reversed, ngramKeys);
  out->indexWeight = indexWeight;
  // erase frees the row just copied and returns the next one, so source keys still come in
  // ascending order and the new rows need no sorting.
  for (auto it = table.begin(); it != table.end(); it = table.erase(it))
    for (const auto& [column, weight] : it->second)
      out->table[column].emplace_back(it->first, weight);
  return out;
}

// Walks both rows side by side, which takes at most as many steps as they have entries together.
// This works only while both are in ascending key order.
double CSingleBrick::getValue(uint32_t a, uint32_t b) const {
  const auto ia = table.find(a);
  const auto ib = table.find(b);
  if (ia == table.end() || ib == table.end()) return 0.0;
  double sum = 0.0;
  auto pa = ia->second.begin();
  auto pb = ib->second.begin();
  while (pa != ia->second.end() && pb != ib->second.end()) {
    if (pa->first < pb->first) {
      // The other row has already passed this key, so it cannot hold it further on.
      ++pa;
    } else if (pb->first < pa->first) {
      ++pb;
    } else {
      sum += pa->second * pb->second;
      ++pa, ++pb;
    }
  }
  return sum;
}

namespace {

void WriteKey(std::ostream& out, uint32_t key, bool decoded) {
  if (decoded)
    out << NgramDecode(key);
  else
    out << key;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const CSingleBrick& brick) {
  // N-gram codes are the row keys of a reversed brick and the column keys of a forward one.
  // Document ids are written as plain numbers in both.
  const bool rowsDecoded = brick.ngramKeys && brick.reversed;
  const bool columnsDecoded = brick.ngramKeys && !brick.reversed;
  for (const auto& [key, row] : brick.table) {
    WriteKey(out, key, rowsDecoded);
    for (const auto& [column, weight] : row) {
      out << '\t';
      WriteKey(out, column, columnsDecoded);
      out << ';' << weight;
    }
    out << '\n';
  }
  // The pairs below compare documents, which are rows only in a forward brick.
  if (brick.reversed) return out;
  CProgressString progress(static_cast<uint32_t>(brick.table.size()),
                           CProgressString::Start::kNoFullStop);
  for (auto a = brick.table.begin(); a != brick.table.end(); ++a) {
    progress.inc();
    // Starting after a gives each pair once and no row against itself: 4 rows make 6 lines.
    for (auto b = std::next(a); b != brick.table.end(); ++b) {
      double sum = 0.0;
      std::string terms;
      for (const auto& [column, wa] : a->second) {
        const auto hit = std::lower_bound(b->second.begin(), b->second.end(), column,
                                          [](const auto& e, uint32_t k) { return e.first < k; });
        // lower_bound stops at the first key not below column, which may be a larger one, so
        // equality has to be checked.
        if (hit == b->second.end() || hit->first != column) continue;
        const double product = wa * hit->second;
        sum += product;
        std::ostringstream term;
        term << '[';
        WriteKey(term, column, columnsDecoded);
        term << ']' << hit->second << '*' << wa << "(=" << product << ')';
        if (!terms.empty()) terms += " + ";
        terms += term.str();
      }
      // Pairs without a common code are written too, with sum 0 and no terms.
      out << a->first << " X " << b->first << " = " << sum << " = " << terms << '\n';
    }
  }
  progress.finish();
  return out;
}

// The map entry is made as a null pointer and filled here, with the flags of this brick so that
// the tables agree on what their keys mean.
CSingleBrick& CBrick::FindOrCreate(const std::string& name) {
  auto& slot = bricks[name];
  if (!slot) slot = std::make_unique<CSingleBrick>(reversed, ngramKeys);
  return *slot;
}

void CBrick::Add(const std::string& name, uint32_t docId,
                 const std::vector<std::pair<uint32_t, double>>& entries) {
  FindOrCreate(name).Add(docId, entries);
}

// An unknown name creates an empty table, which adds 0 to similarities until rows arrive.
void CBrick::SetWeight(const std::string& name, double weight) {
  FindOrCreate(name).indexWeight = weight;
  std::cout << "set weight: index=" << name << " weight=" << weight << std::endl;
}

void CBrick::ProcessTF(uint32_t minimum, uint32_t maximum) {
  for (auto& [name, brick] : bricks) brick->ProcessTF(minimum, maximum);
}

void CBrick::CalculateWeight(double termOffset, double lengthScale, double averageLength,
                             double countPenalty, double countFloor, double baseWeight,
                             const CIdfTable& idf) {
  for (auto& [name, brick] : bricks)
    brick->CalculateWeight(termOffset, lengthScale, averageLength, countPenalty, countFloor,
                           baseWeight, idf);
}

void CBrick::Norm() {
  for (auto& [name, brick] : bricks) brick->Norm();
}

std::unique_ptr<CBrick> CBrick::Reverse() const& {
  auto out = std::make_unique<CBrick>(!reversed, ngramKeys);
  for (const auto& [name, brick] : bricks) out->bricks[name] = brick->Reverse();
  return out;
}

std::unique_ptr<CBrick> CBrick::Reverse() && {
  auto out = std::make_unique<CBrick>(!reversed, ngramKeys);
  // The cast to an rvalue picks the overload that frees rows while copying. The single brick also
  // hands on its indexWeight.
  for (auto& [name, brick] : bricks) out->bricks[name] = std::move(*brick).Reverse();
  bricks.clear();
  return out;
}

// With weights 0.6 for texts and 0.4 for titles, row products of 0.5 and 1.0 give 0.3 + 0.4 = 0.7.
// A document absent from one table gets 0 from it.
double CBrick::getValue(uint32_t a, uint32_t b) const {
  double sum = 0.0;
  for (const auto& [name, brick] : bricks) sum += brick->getValue(a, b) * brick->indexWeight;
  return sum;
}

std::ostream& operator<<(std::ostream& out, const CBrick& brick) {
  for (const auto& [name, single] : brick.bricks)
    out << "*** " << name << " ***" << '\n' << *single << '\n';
  return out;
}

}  // namespace clusterizer
