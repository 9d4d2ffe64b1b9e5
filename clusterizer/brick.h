// Term bricks: weighted n-gram vectors of the documents of one request.
// A CSingleBrick is one table, forward (rows are internal document ids,
// columns n-gram codes) or reversed (rows n-gram codes, columns document
// ids); a CBrick is the named set of them ("H" for titles, "L" for texts),
// iterated in byte order of the names. Rows and their entries are kept in
// ascending key order, so every sum and dump follows that order. A CBrick
// owns its single bricks; both live for one request and are not
// thread-safe.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace clusterizer {

class CFilesTable;
class CMatrix;
struct CClusters;

// One row: (column key, weight) pairs in ascending key order, keys unique.
using SRow = std::vector<std::pair<uint32_t, double>>;
// The idf table: n-gram code → number of documents that hold it.
using CIdfTable = std::map<uint32_t, uint32_t>;

class CSingleBrick {
 public:
  CSingleBrick() = default;
  CSingleBrick(bool reversedKeys, bool ngramKeyed)
      : reversed(reversedKeys), ngramKeys(ngramKeyed) {}

  // Stores the row built from the list in list order (the first pair of a
  // column key wins), replacing any row of that key.
  void Add(uint32_t key, const std::vector<std::pair<uint32_t, double>>& entries);
  // Erases entries below minimum or, when maximum is not 0, above maximum.
  void ProcessTF(uint32_t minimum, uint32_t maximum);
  void CalculateWeight(double termOffset, double lengthScale, double averageLength,
                       double countPenalty, double countFloor, double baseWeight,
                       const CIdfTable& idf);
  // Divides each row by its length; an all-zero row stays as it is.
  void Norm();
  // Rows become columns; the caller owns the result.
  std::unique_ptr<CSingleBrick> Reverse() const&;
  // The same, freeing each row of this brick once it is copied, so the two
  // tables are not held whole at once; this brick is left empty.
  std::unique_ptr<CSingleBrick> Reverse() &&;
  // Dot product of two rows; 0.0 when either is absent.
  double getValue(uint32_t a, uint32_t b) const;

  bool reversed = false;
  bool ngramKeys = false;
  double indexWeight = 1.0;
  std::map<uint32_t, SRow> table;
};

std::ostream& operator<<(std::ostream& out, const CSingleBrick& brick);

class CBrick {
 public:
  CBrick() = default;
  CBrick(bool reversedKeys, bool ngramKeyed) : reversed(reversedKeys), ngramKeys(ngramKeyed) {}
  virtual ~CBrick() = default;

  void Add(const std::string& name, uint32_t docId,
           const std::vector<std::pair<uint32_t, double>>& entries);
  // Sets a brick's share in document similarities (and says so on stdout).
  void SetWeight(const std::string& name, double weight);
  void ProcessTF(uint32_t minimum, uint32_t maximum);
  void CalculateWeight(double termOffset, double lengthScale, double averageLength,
                       double countPenalty, double countFloor, double baseWeight,
                       const CIdfTable& idf);
  void Norm();
  std::unique_ptr<CBrick> Reverse() const&;
  // As the single bricks' own: this brick is left empty.
  std::unique_ptr<CBrick> Reverse() &&;
  // Σ over bricks of indexWeight × row dot product (forward bricks).
  double getValue(uint32_t a, uint32_t b) const;

  // On a reversed brick: the n × n similarity matrix of the files table's
  // documents, with progress lines on stdout.
  std::unique_ptr<CMatrix> BuildMatrix(const CFilesTable& files) const;
  // getValue through the date and type filters.
  double getFilterValue(const CFilesTable& files, uint32_t i, uint32_t j,
                        double dateThreshold) const;
  // Leader clusters straight from the forward rows, without a matrix.
  std::unique_ptr<CClusters> BuildFirstClusters(const CFilesTable& files, double threshold,
                                                double dateThreshold) const;

  bool reversed = false;
  bool ngramKeys = false;
  std::map<std::string, std::unique_ptr<CSingleBrick>> bricks;

 private:
  CSingleBrick& FindOrCreate(const std::string& name);
};

std::ostream& operator<<(std::ostream& out, const CBrick& brick);

}  // namespace clusterizer
