// Quentor, the reverse matrix builder: from the files table and the reverse
// bricks of the brick builder it computes the similarity of every document to
// every other one in bands of rows, writes the matrix files for the
// agglomerative builder, groups the documents into first clusters by a
// leader pass per region and writes them to the beam file; it carries the
// duplicate groups and reference links from run to run. This version builds
// the full matrix; the incremental build and the pair log are not built yet
// (their settings are read and a warning says so). Not thread-safe; one run
// per object.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "clustertools/brick_format.h"
#include "clustertools/cluster_files.h"
#include "clustertools/decode_table.h"
#include "clustertools/files_table.h"
#include "clustertools/tool_units.h"

namespace clustertools::quentor {

class TDoubles;

// Whether a file or folder exists; the physical memory in bytes.
bool Exists(const std::string& path);
uint64_t PhysicalMemory();

// The section "quentor" of the settings file and the cluster-id counter.
class TConfig {
 public:
  // Throws the conversion error on a bad decimal value or counter file.
  explicit TConfig(const std::string& iniPath = "config.ini");
  virtual ~TConfig();

  bool SaveMatrix = false;
  bool FindDoubles = true;
  bool SaveLog = false;
  bool UseOldMatrix = false;
  bool ClearDoubles = false;
  bool Asymmetric = false;
  bool CloseClustersSameRegion = false;
  double ClusterThreshold = 0.5;
  double MatrixThreshold = 0.5;
  double DoublesThreshold = 0.9;
  double DoublesSourceThreshold = 0.5;
  std::array<double, kIndexTypes> IndexVectorAlpha{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
  double Alpha = 0.5;
  double Beta = 0.5;
  double dT = 5;
  double DateGamma = 1;
  double MDate0 = 0.2;
  double CloseClusterThreshold = 0.2;
  double ArchiveGamma = 0.2;
  double ArchiveBeta = 0.8;
  double ArchiveN0 = 20;
  int32_t TableWidth = 100;
  uint32_t counter = 0;  // id of the next new cluster
  int32_t BandWidth = 1000;
  int32_t DoublesDeltaId = 100000;
  std::array<std::string, kIndexTypes> IndexTable;
  std::string ReverseBrickDir = "./ReverseBrick";
  // The brick builder writes the files table under this name.
  std::string FilesTable = "./FilesTable.tbl";
  std::string InputFile = "./InputFile.txt";
  std::string OutputFile = "./OutputFile.txt";
  std::string OldClusters = "./OldClusters.txt";
  // Cluster ids; the brick builder keeps its next document id in
  // CounterFile.txt, which a shared file would overwrite.
  std::string CounterFile = "./ClusterCounter.txt";
  std::string MatrixDir = "./MatrixDir";
  std::string OldMatrixDir = "./OldMatrixDir";
  std::string DoublesOutputFile = "./DoublesOutputFile.txt";
  std::string OldDoublesOutputFile = "./OldDoublesOutputFile.txt";
  std::string LogCluster = "./LogCluster.txt";
  std::string LogFile = "./LogFile.txt";
  std::string ReflinkFile = "./ReflinkFile.txt";
};

class TQuentor : public TConfig {
 public:
  enum class TOutcome { kComplete, kCanceled };

  explicit TQuentor(const std::string& iniPath = "config.ini") : TConfig(iniPath) {}

  TOutcome Run();
  TOutcome BuildFullMatrix();
  // Rows only for the documents added since the old matrix, merged into a
  // copy of it; kCanceled also when the old matrix cannot be used (the
  // caller then runs the full build).
  TOutcome BuildIncrementalMatrix(bool& useFullBuild);

  // 0, or negative when the two positions' dates lie more than dT hours apart.
  double DatePenalty(uint32_t i, uint32_t j) const;
  bool DatesMatch(const TClusterDoc& doc, const TClusterDoc& seed) const;
  static bool TypesMatch(const TClusterDoc& doc, const TClusterDoc& seed);
  static void SetDates(TCluster& cluster);

  // Records one n-gram's contribution to a logged pair (ids in either order);
  // the first value of a key stays.
  void AddLogWeight(uint32_t a, uint32_t b, TIndex key, double weight);

  std::vector<double> dates;  // document dates by matrix position
  // Contributions per logged pair: a → b → (type, n-gram) → weight.
  std::map<uint32_t, std::map<uint32_t, std::map<TIndex, double>>> pairLog;
  TFilesTable files;
  TClusters clusters;  // the finished first clusters

 private:
  struct TBand {
    uint32_t start = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    std::vector<float> cells;  // rows of width floats
    float& at(uint32_t row, uint32_t column) { return cells[size_t{row} * width + column]; }
  };
  bool LoadInputs(std::array<THead, kIndexTypes>& heads);
  // Sorts a row by similarity (larger first, stably), cuts it to
  // TableWidth and encodes it.
  std::string RowBytes(std::vector<TWBlock>& row) const;
  void ComputeBand(TBand& band, const std::array<THead, kIndexTypes>& heads, bool logging);
  void ClusterNewDocuments(TBand& band, uint32_t lowest, TDoubles* doubles);
  void RemoveDocument(uint32_t id);
  // The band matrix of min(BandWidth, n) rows of n cells; false (with the
  // message) when it cannot fit in memory.
  bool AllocateBand(TBand& band, uint32_t n);
  // Duplicates, reference links, beam file and pair log at a run's end.
  TOutcome FinishRun(TDoubles& doubles);
  std::map<uint32_t, TDoc>::const_iterator newCursor_;  // next new document to cluster
  void SetUpLog();
  void WriteLog() const;
  std::array<TDecodeTable, kIndexTypes> logNames_;
  void ClusterBand(TBand& band);

  // Document order: region groups, positions.
  std::vector<std::pair<std::string, std::vector<const TDoc*>>> groups_;
  std::map<uint32_t, uint32_t> position_;
  std::vector<uint32_t> order_;
  // Leader-pass state carried from band to band.
  size_t group_ = 0;
  size_t member_ = 0;
  std::vector<TCluster> open_;
};

}  // namespace clustertools::quentor
