// The similarity matrix of one request's documents and the cluster records
// the clusterings produce. CMatrix is dense and square (n × n single floats,
// indexed by internal document id, cell [i][j] the weighted cosine of the two
// documents); memory grows with n², which is why requests are capped in
// size. Clusterings return a new CClusters that the caller owns. Not
// thread-safe; everything lives for one request.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clusterizer/request.h"

namespace clusterizer {

struct SClusterDoc : SDoc {
  SClusterDoc() = default;
  explicit SClusterDoc(const SDoc& doc) : SDoc(doc) {}

  double weight = 0.0;                      // weight in the cluster, written as a percentage
  std::string status;                       // "main" for the representative document, else "work"
  std::map<std::string, double> closeDocs;  // doc_id → similarity
};

struct CCluster {
  uint32_t id = 0;
  double norm = 1.0;
  int64_t beg_date = 0;
  int64_t end_date = 0;
  std::vector<std::pair<uint32_t, double>> closeClusters;  // (cluster id, similarity)
  std::vector<SClusterDoc> members;                        // leaders come first
};

struct CClusters {
  std::vector<CCluster> items;

  // "id:[doc*,doc,...]" per cluster, the main document starred, for logs and
  // test expectations.
  std::string Describe() const;
  // Writes the response into the block: the clusters block, then the request
  // with each member's cluster id and internal id inserted before its
  // record's "</doc>". length is the request length on entry, the response
  // length on return; the block may be enlarged (and move). Throws
  // std::length_error when the response would not fit 32 bits.
  void SaveToBuffer(char*& block, uint64_t& capacity, uint64_t& length) const;
};

// The response of a request that has no clusters: the empty block alone.
inline constexpr std::string_view kEmptyClustersBlock = "<clusters>\n</clusters>\n";

// The working record of one slot of agglomerative clustering.
struct SClusterData {
  static constexpr uint32_t kNoPartner = UINT32_MAX;
  bool alive = true;
  std::set<uint32_t> memberIds;
  double bestSimilarity = 0.0;
  uint32_t partner = kNoPartner;
  uint32_t id = 0;
  double norm = 1.0;
};

class CMatrix {
 public:
  CMatrix() = default;
  explicit CMatrix(uint32_t n);

  float& at(uint32_t i, uint32_t j) { return cells_[static_cast<size_t>(i) * columnCount + j]; }
  float at(uint32_t i, uint32_t j) const {
    return cells_[static_cast<size_t>(i) * columnCount + j];
  }

  // The cell through the date and type filters (both documents in files).
  double getFilterValue(const CFilesTable& files, uint32_t i, uint32_t j,
                        double dateThreshold) const;
  // Clears the positive cells of pairs that fail the date or type filter.
  void Filter(const CFilesTable& files, double dateThreshold);
  double computeDensity() const;
  double computeAverage() const;
  void printDistribution(std::ostream& out) const;

  // Leader clusters: each document joins the first cluster whose leader is
  // similar enough, or leads a new one.
  std::unique_ptr<CClusters> BuildFirstClusters(const CFilesTable& files, double threshold,
                                                double dateThreshold) const;
  // Agglomerative clusters represented by their medoid documents; nullptr
  // when the matrix does not fit the files table. The matrix is only read.
  std::unique_ptr<CClusters> BuildAgglomerativeMainClusters(const CFilesTable& files,
                                                            double threshold,
                                                            double closeThreshold) const;
  // Agglomerative clusters represented by centroids; rewrites the cells of
  // merged slots. nullptr when the matrix does not fit the files table.
  std::unique_ptr<CClusters> BuildAgglomerativeClusters(const CFilesTable& files, double threshold,
                                                        double closeThreshold);

  uint32_t rowCount = 0;
  uint32_t columnCount = 0;

 private:
  std::vector<float> cells_;
};

std::ostream& operator<<(std::ostream& out, const CMatrix& matrix);

// The centroid merge over slots set up by the caller (alive, members, norm
// 1.0 for one document): while a slot has a partner at or above threshold,
// the best pair is merged into its first slot, whose cells become the
// centroid similarities; the trace of every merge goes to standard output.
// Members are printed as they stand, so they may be any ids.
void MergeByCentroids(CMatrix& matrix, std::vector<SClusterData>& slots, double threshold);

// v when it is greater than 0, else 0.0.
double pos(double v);
// Whether the two documents' periods overlap by at least threshold (the
// shorter overlap measure over the longer one).
bool TimeCheck(const SDoc& a, const SDoc& b, double threshold);
// Whether either document's type stands as " * type * " in the other's
// type_ext.
bool TypeCheck(const SDoc& a, const SDoc& b);

}  // namespace clusterizer
