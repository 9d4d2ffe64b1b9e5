/*
 * Turns index bricks into a dense similarity matrix, filters and measures it, and groups documents
 * into leader clusters. CBrick::BuildMatrix sums products of weights into the cells that
 * CMatrix::BuildFirstClusters then reads, while CBrick::BuildFirstClusters takes its values from
 * getValue and allocates no matrix. Both clusterings go through AddToLeaders and apply the date
 * and type checks as they read, so Filter need not run first. Internal document ids serve as row
 * and column numbers, so they must run densely from 0.
 */
#include "clusterizer/matrix.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "clusterizer/brick.h"
#include "core/progress_string.h"

namespace clusterizer {

using core::CProgressString;

namespace {

constexpr auto kNoFullStop = CProgressString::Start::kNoFullStop;

// Shared leader rule: each document (in the order given) joins the first
// cluster whose leader it is similar enough to, or founds a new one.
template <typename Similarity>
void AddToLeaders(CClusters& clusters, uint32_t& counter, const SDoc& doc, double threshold,
                  Similarity similarity) {
  SClusterDoc member(doc);
  for (CCluster& cluster : clusters.items) {
    const double v = similarity(doc.internal_id, cluster.members.front().internal_id);
    if (v >= threshold) {
      member.weight = v;
      member.status = "work";
      cluster.members.push_back(std::move(member));
      // Returning here keeps a document in one cluster even if a later leader is closer, so the
      // order of documents shapes the result.
      return;
    }
  }
  CCluster cluster;
  cluster.id = counter++;
  member.weight = 1.0;
  member.status = "main";
  cluster.members.push_back(std::move(member));
  clusters.items.push_back(std::move(cluster));
}

}  // namespace

double pos(double v) { return v > 0 ? v : 0.0; }

bool TimeCheck(const SDoc& a, const SDoc& b, double threshold) {
  // Disjoint periods fail whatever the threshold, even at 0.
  if (a.beg_date > b.end_date || b.beg_date > a.end_date) return false;
  // The periods overlap, so both differences are at least 1: no overflow
  // past int64 for any dates a request can carry.
  const double x = pos(static_cast<double>(a.end_date - b.beg_date + 1));
  const double y = pos(static_cast<double>(b.end_date - a.beg_date + 1));
  const double hi = std::max(x, y);
  // For a = [0, 9] and b = [5, 14], x is 5 and y is 15, so the ratio is 1/3. Equal periods give 1,
  // and so do two documents whose periods are both unset (0 to 0).
  const double r = hi == 0.0 ? 0.0 : std::min(x, y) / hi;
  return r >= threshold;
}

bool TypeCheck(const SDoc& a, const SDoc& b) {
  // The separators on both sides keep type "1" from matching inside "12".
  return a.type_ext.find(" * " + b.type + " * ") != std::string::npos ||
         b.type_ext.find(" * " + a.type + " * ") != std::string::npos;
}

// Widening n before the multiplication keeps the cell count from wrapping at 32 bits, which 65,536
// documents would reach.
CMatrix::CMatrix(uint32_t n)
    : rowCount(n), columnCount(n), cells_(static_cast<size_t>(n) * n, 0.0f) {}

double CMatrix::getFilterValue(const CFilesTable& files, uint32_t i, uint32_t j,
                               double dateThreshold) const {
  const double v = at(i, j);
  if (v == 0) return v;
  const SDoc* a = files.Find(i);
  const SDoc* b = files.Find(j);
  if (a == nullptr || b == nullptr) return 0.0;
  return TimeCheck(*a, *b, dateThreshold) && TypeCheck(*a, *b) ? v : 0.0;
}

double CBrick::getFilterValue(const CFilesTable& files, uint32_t i, uint32_t j,
                              double dateThreshold) const {
  const double v = getValue(i, j);
  if (v == 0) return v;
  const SDoc* a = files.Find(i);
  const SDoc* b = files.Find(j);
  if (a == nullptr || b == nullptr) return 0.0;
  return TimeCheck(*a, *b, dateThreshold) && TypeCheck(*a, *b) ? v : 0.0;
}

void CMatrix::Filter(const CFilesTable& files, double dateThreshold) {
  std::cout << "filter matrix ..." << std::endl;
  CProgressString progress(rowCount, kNoFullStop);
  for (uint32_t i = 0; i < rowCount; ++i) {
    progress.inc();
    const SDoc* a = files.Find(i);
    if (a == nullptr) {
      std::cerr << "Error; doc " << i << " missing in files table" << std::endl;
      continue;
    }
    for (uint32_t j = 0; j < columnCount; ++j) {
      if (!(at(i, j) > 0)) continue;
      const SDoc* b = files.Find(j);
      if (b == nullptr) {
        std::cerr << "Error; doc " << j << " missing in files table" << std::endl;
        continue;
      }
      // Both checks give the same answer with a and b swapped, so a symmetric matrix stays
      // symmetric.
      if (!TimeCheck(*a, *b, dateThreshold) || !TypeCheck(*a, *b)) at(i, j) = 0.0f;
    }
  }
  progress.finish();
}

double CMatrix::computeDensity() const {
  size_t positive = 0;
  for (float v : cells_) positive += v > 0;
  // Also covers an empty matrix, where the division below would be 0 by 0.
  if (positive == 0) return 0.0;
  return static_cast<double>(positive) /
         (static_cast<double>(rowCount) * static_cast<double>(columnCount));
}

double CMatrix::computeAverage() const {
  double sum = 0.0;
  for (float v : cells_) sum += v;
  if (!(sum > 0)) return 0.0;
  return sum / (static_cast<double>(rowCount) * static_cast<double>(columnCount));
}

void CMatrix::printDistribution(std::ostream& out) const {
  const uint64_t total = uint64_t{rowCount} * columnCount;
  if (total == 0) return;
  uint64_t zeros = 0;
  uint64_t bands[20] = {};
  for (float cell : cells_) {
    const double v = cell;
    if (!(v > 0)) {
      ++zeros;
      continue;
    }
    for (int k = 0; k < 20; ++k) {
      // A band excludes its lower edge: 0.5 falls in (0.45, 0.5], while a stored 0.1 is slightly
      // above 0.1 once widened from float and lands in (0.1, 0.15]. A value above 1 fits no band,
      // so the printed shares then total less than 100%.
      if (k / 20.0 < v && v <= (k + 1) / 20.0) {
        ++bands[k];
        break;
      }
    }
  }
  const double totalD = static_cast<double>(total);
  out << "[0, 0]: " << static_cast<double>(zeros * 100) / totalD << "%" << std::endl;
  uint64_t running = zeros;
  for (int k = 0; k < 20; ++k) {
    running += bands[k];
    out << "(" << k / 20.0 << ", " << (k + 1) / 20.0
        << "]: " << static_cast<double>(bands[k] * 100) / totalD << "%"
        << " [0, " << (k + 1) / 20.0 << "]: " << static_cast<double>(running) * 100.0 / totalD
        << "%" << std::endl;
  }
}

std::unique_ptr<CMatrix> CBrick::BuildMatrix(const CFilesTable& files) const {
  std::cout << "compute matrix ..." << std::endl;
  auto matrix = std::make_unique<CMatrix>(files.size());
  const uint32_t width = matrix->rowCount;
  for (const auto& [name, brick] : bricks) {
    std::cout << "process index=" << name << " weight=" << brick->indexWeight << std::endl;
    std::cout << "compute index: " << name << std::endl;
    CProgressString progress(static_cast<uint32_t>(brick->table.size()), kNoFullStop);
    const double indexWeight = brick->indexWeight;
    for (const auto& [code, row] : brick->table) {
      progress.inc();
      // Every pair of documents in a row is visited, so the work grows with the square of the row
      // length, and pairs that share no row keep 0. With weights 0.5 and 0.4 and an index weight
      // of 2, a pair gains 0.4 in both [i][j] and [j][i]; i = j fills the diagonal.
      for (const auto& [i, wi] : row) {
        // The matrix is as wide as the files table and at() checks no range, so a larger id would
        // write outside the row.
        if (i >= width) {
          std::cerr << "Matrix error; id: " << i << " ;matrix width: " << width << std::endl;
          continue;
        }
        for (const auto& [j, wj] : row) {
          if (j >= width) {
            std::cerr << "Matrix error; id: " << j << " ;matrix width: " << width << std::endl;
            continue;
          }
          float& cell = matrix->at(i, j);
          cell = static_cast<float>((wi * wj) * indexWeight + cell);
        }
      }
    }
    progress.finish();
  }
  return matrix;
}

// Walks the ids upwards, so a leader has a smaller id than the documents that join it; ids missing
// from the table are reported and left out of the clusters.
std::unique_ptr<CClusters> CMatrix::BuildFirstClusters(const CFilesTable& files, double threshold,
                                                       double dateThreshold) const {
  auto clusters = std::make_unique<CClusters>();
  uint32_t counter = 0;
  for (uint32_t i = 0; i < rowCount; ++i) {
    const SDoc* doc = files.Find(i);
    if (doc == nullptr) {
      std::cerr << "Error; element " << i << " not found in files table." << std::endl;
      continue;
    }
    // Leaders are documents of this matrix: their ids are below rowCount.
    AddToLeaders(*clusters, counter, *doc, threshold, [&](uint32_t a, uint32_t leader) {
      return leader < columnCount ? getFilterValue(files, a, leader, dateThreshold) : 0.0;
    });
  }
  return clusters;
}

// Asks getValue for each pair it compares, so no n² matrix is held; documents are taken in the
// order of files.docs.
std::unique_ptr<CClusters> CBrick::BuildFirstClusters(const CFilesTable& files, double threshold,
                                                      double dateThreshold) const {
  auto clusters = std::make_unique<CClusters>();
  uint32_t counter = 0;
  CProgressString progress(files.size(), kNoFullStop);
  for (const auto& [id, doc] : files.docs) {
    progress.inc();
    AddToLeaders(*clusters, counter, doc, threshold, [&](uint32_t a, uint32_t leader) {
      return getFilterValue(files, a, leader, dateThreshold);
    });
  }
  progress.finish();
  return clusters;
}

std::ostream& operator<<(std::ostream& out, const CMatrix& matrix) {
  for (uint32_t i = 0; i < matrix.rowCount; ++i) {
    out << i << '\t';
    for (uint32_t j = 0; j < matrix.columnCount; ++j) {
      if (j > 0) out << ' ';
      out << j << ';' << matrix.at(i, j);
    }
    out << '\n';
  }
  return out;
}

std::string CClusters::Describe() const {
  std::ostringstream out;
  for (const CCluster& cluster : items) {
    // Two clusters print as "0:[0*,2] 1:[1*]"; the position is 0 only before the first one, so no
    // leading blank appears.
    if (out.tellp() > 0) out << ' ';
    out << cluster.id << ":[";
    for (size_t k = 0; k < cluster.members.size(); ++k) {
      const SClusterDoc& doc = cluster.members[k];
      out << (k > 0 ? "," : "") << doc.internal_id << (doc.status == "main" ? "*" : "");
    }
    out << ']';
  }
  return out.str();
}

}  // namespace clusterizer
