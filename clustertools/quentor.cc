/*
 * Turns inverted n-gram rows into a document-by-document similarity matrix and groups the
 * documents in the same pass. Run picks the incremental or the full build; the full build checks
 * and loads its inputs, gives each document a matrix position region by region, then takes the
 * matrix in bands. For each band ComputeBand sums the weights, the rows are saved if asked, and
 * ClusterBand continues the grouping where the band before left off. Positions, dates and the
 * leader-pass state are shared through members, so they must be set before the first band.
 * FinishRun writes the results after the last one.
 */
#include "clustertools/quentor.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "clustertools/brick_format.h"
#include "clustertools/doubles.h"
#include "clustertools/tool_error.h"
#include "clustertools/tool_ini.h"
#include "core/coding.h"
#include "core/file_util.h"
#include "core/number_text.h"

namespace clustertools::quentor {

namespace {

constexpr const char* kSection = "quentor";

std::string Now() { return core::FormatDateTime("dd.mm.yyyy hh:nn:ss", core::Now()); }

}  // namespace

// The error_code overload keeps a failed lookup from throwing: a path that cannot be examined
// counts as absent.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

namespace {

// Counts separators, not names: " * a * b * " gives 3. The search resumes one character on, so
// neighbouring separators may share a blank. The number serves to rank documents against each
// other, where a constant offset does no harm.
int32_t CountTypes(const std::string& typeExt) {
  int32_t count = 0;
  for (size_t p = typeExt.find(" * "); p != std::string::npos; p = typeExt.find(" * ", p + 1))
    ++count;
  return count;
}

}  // namespace

// Bytes of physical memory, so a band that cannot fit is refused before it
// is allocated.
uint64_t PhysicalMemory() {
  // sysconf reports failure as -1. The result is then the largest value, so an unknown memory size
  // refuses no band.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : UINT64_MAX;
}

TConfig::TConfig(const std::string& iniPath) {
  const TToolIni ini(iniPath);
  // The literal defaults of the flags and numbers here replace the initialisers in the class when
  // a key is absent, so a changed default must be changed in both places. The paths with one fixed
  // default below pass their member as the default instead.
  SaveMatrix = ini.ReadFlag(kSection, "SaveMatrix", false);
  FindDoubles = ini.ReadFlag(kSection, "FindDoubles", true);
  SaveLog = ini.ReadFlag(kSection, "SaveLog", false);
  UseOldMatrix = ini.ReadFlag(kSection, "UseOldMatrix", false);
  ClearDoubles = ini.ReadFlag(kSection, "ClearDoubles", false);
  Asymmetric = ini.ReadFlag(kSection, "Asymmetric", false);
  CloseClustersSameRegion = ini.ReadFlag(kSection, "CloseClustersSameRegion", false);
  ClusterThreshold = ini.ReadDecimal(kSection, "ClusterThreshold", 0.5);
  MatrixThreshold = ini.ReadDecimal(kSection, "MatrixThreshold", 0.5);
  DoublesThreshold = ini.ReadDecimal(kSection, "DoublesThreshold", 0.9);
  DoublesSourceThreshold = ini.ReadDecimal(kSection, "DoublesSourceThreshold", 0.5);
  for (int t = 0; t < kIndexTypes; ++t)
    IndexVectorAlpha[t] = ini.ReadDecimal(kSection, IndexTypeLetter(t) + "IndexVectorAlpha", 0.1);
  Alpha = ini.ReadDecimal(kSection, "Alpha", 0.5);
  Beta = ini.ReadDecimal(kSection, "Beta", 0.5);
  dT = ini.ReadDecimal(kSection, "dT", 5);
  DateGamma = ini.ReadDecimal(kSection, "DateGamma", 1);
  MDate0 = ini.ReadDecimal(kSection, "MDate0", 0.2);
  CloseClusterThreshold = ini.ReadDecimal(kSection, "CloseClusterThreshold", 0.2);
  ArchiveGamma = ini.ReadDecimal(kSection, "ArchiveGamma", 0.2);
  ArchiveBeta = ini.ReadDecimal(kSection, "ArchiveBeta", 0.8);
  ArchiveN0 = ini.ReadDecimal(kSection, "ArchiveN0", 20);
  TableWidth = ini.ReadInteger(kSection, "TableWidth", 100);
  BandWidth = ini.ReadInteger(kSection, "BandWidth", 1000);
  DoublesDeltaId = ini.ReadInteger(kSection, "DoublesDeltaId", 100000);
  for (int t = 0; t < kIndexTypes; ++t) {
    const std::string letter = IndexTypeLetter(t);
    IndexTable[t] = ini.ReadPath(kSection, letter + "IndexTable", "./" + letter + "IndexTable.txt");
  }
  CounterFile = ini.ReadPath(kSection, "CounterFile", CounterFile);
  ReverseBrickDir = ini.ReadPath(kSection, "ReverseBrickDir", ReverseBrickDir);
  FilesTable = ini.ReadPath(kSection, "FilesTable", FilesTable);
  InputFile = ini.ReadPath(kSection, "InputFile", InputFile);
  OutputFile = ini.ReadPath(kSection, "OutputFile", OutputFile);
  OldClusters = ini.ReadPath(kSection, "OldClusters", OldClusters);
  MatrixDir = ini.ReadPath(kSection, "MatrixDir", MatrixDir);
  OldMatrixDir = ini.ReadPath(kSection, "OldMatrixDir", OldMatrixDir);
  DoublesOutputFile = ini.ReadPath(kSection, "DoublesOutputFile", DoublesOutputFile);
  OldDoublesOutputFile = ini.ReadPath(kSection, "OldDoublesOutputFile", OldDoublesOutputFile);
  LogCluster = ini.ReadPath(kSection, "LogCluster", LogCluster);
  LogFile = ini.ReadPath(kSection, "LogFile", LogFile);
  ReflinkFile = ini.ReadPath(kSection, "ReflinkFile", ReflinkFile);
  // Must follow the reading of CounterFile, or the counter would come from the default path.
  counter = LoadCounter(CounterFile, 0);
}

// Ids handed out in a run reach the counter file here, when the object goes, not at the end of
// Run. This also happens after a canceled run.
TConfig::~TConfig() { SaveCounter(CounterFile, counter); }

TQuentor::TOutcome TQuentor::Run() {
  archiveTerms = {ArchiveGamma, ArchiveBeta, ArchiveN0};
  if (UseOldMatrix) {
    const std::string oldBody = OldMatrixDir + "/matrix.body";
    if (!Exists(oldBody))
      std::cout << "Cannot use old matrix; file not exists: " << oldBody << "\n";
    else if (!Exists(OldClusters))
      std::cout << "Cannot use old matrix; file not exists: " << OldClusters << "\n";
    else {
      // A canceled incremental build is final unless it sets this flag; with the flag set, control
      // falls through to the full build, as it does when an old file is missing.
      bool useFullBuild = false;
      const TOutcome outcome = BuildIncrementalMatrix(useFullBuild);
      if (!useFullBuild) return outcome;
    }
  }
  return BuildFullMatrix();
}

// Dates count days, hence the factor 24. With dT = 5 and Beta = 0.5, documents 8 hours apart get
// (5 - 8) * 0.5 = -1.5, while a gap of exactly dT still gives 0, so the penalty starts without a
// jump.
double TQuentor::DatePenalty(uint32_t i, uint32_t j) const {
  const double hours = std::fabs(dates[i] - dates[j]) * 24;
  return hours > dT ? (dT - hours) * Beta : 0.0;
}

// Ranges that do not meet fail at once. Otherwise the two spans, each from one range's begin to
// the other's end, are compared: for 10..12 against 11..20 they are 12 - 11 + 1 = 2 and 20 - 10 +
// 1 = 11, and 2 / 11 = 0.18 fails an MDate0 of 0.2. Equal ranges give 1. Swapping the arguments
// changes nothing.
bool TQuentor::DatesMatch(const TClusterDoc& doc, const TClusterDoc& seed) const {
  if (doc.beg_date > seed.end_date || seed.beg_date > doc.end_date) return false;
  const double a = std::max(0.0, doc.end_date - seed.beg_date + 1);
  const double b = std::max(0.0, seed.end_date - doc.beg_date + 1);
  const double hi = std::max(a, b);
  const double ratio = hi == 0 ? 0.0 : std::min(a, b) / hi;
  return ratio >= MDate0;
}

// One direction is enough: either document may list the other's type. The separators on both sides
// make whole names match, so a type that is part of a longer one does not count; a first or last
// name in the list needs its outer separator too.
bool TQuentor::TypesMatch(const TClusterDoc& doc, const TClusterDoc& seed) {
  return doc.type_ext.find(" * " + seed.type + " * ") != std::string::npos ||
         seed.type_ext.find(" * " + doc.type + " * ") != std::string::npos;
}

// Lets the members vote on the cluster's dates. The seed at index 0 has no vote but sets the
// bounds: a winning date is taken when it lies strictly inside the seed's own range, otherwise the
// seed's date stays. A cluster of one document has no votes and keeps the seed's dates.
void TQuentor::SetDates(TCluster& cluster) {
  if (cluster.documents.empty()) return;
  const TClusterDoc& seed = cluster.documents.front();
  std::map<double, int> begins, ends;
  for (size_t k = 1; k < cluster.documents.size(); ++k) {
    ++begins[cluster.documents[k].beg_date];
    ++ends[cluster.documents[k].end_date];
  }
  // The most frequent date, the earliest on ties.
  auto mostFrequent = [](const std::map<double, int>& counts) -> std::optional<double> {
    std::optional<double> best;
    int bestCount = 0;
    // The map runs in ascending date order and only a strictly larger count replaces the best,
    // which is what settles ties: counts 3 → 2 and 5 → 2 give 3.
    for (const auto& [date, count] : counts)
      if (count > bestCount) best = date, bestCount = count;
    return best;
  };
  const auto rb = mostFrequent(begins);
  const auto re = mostFrequent(ends);
  cluster.beg_date = rb && seed.beg_date < *rb && *rb < seed.end_date ? *rb : seed.beg_date;
  cluster.end_date = re && seed.beg_date < *re && *re < seed.end_date ? *re : seed.end_date;
}

// Fixes the set of logged pairs before any band is computed: every pairing within the first
// cluster of the LogCluster file, each document with itself included. AddLogWeight adds no pairs
// of its own, so with an empty file nothing is recorded.
void TQuentor::SetUpLog() {
  for (int t = 0; t < kIndexTypes; ++t) logNames_[t].LoadFromFile(IndexTable[t]);
  TClusters chosen;
  chosen.LoadFromFile(LogCluster);
  if (chosen.items.empty()) return;
  for (const TClusterDoc& a : chosen.items.front().documents)
    for (const TClusterDoc& b : chosen.items.front().documents) pairLog[a.id][b.id];
}

void TQuentor::AddLogWeight(uint32_t a, uint32_t b, TIndex key, double weight) {
  // Weights are kept under the smaller id first, whichever order the caller has.
  if (b < a) std::swap(a, b);
  const auto row = pairLog.find(a);
  if (row == pairLog.end()) return;
  const auto pair = row->second.find(b);
  if (pair == row->second.end()) return;
  pair->second.emplace(key, weight);
}

// Prints pairs in ascending id order and, within a pair, in key order. An n-gram absent from its
// type's decode table is still listed, under the name "Unknown".
void TQuentor::WriteLog() const {
  std::string out;
  for (const auto& [a, row] : pairLog) {
    for (const auto& [b, weights] : row) {
      out += "<" + std::to_string(a) + "," + std::to_string(b) + ">\r\n";
      for (const auto& [key, weight] : weights) {
        const auto& names = logNames_[key.type].byId;
        const auto name = names.find(key.id);
        out += "\t Type = " + IndexTypeLetter(key.type) + " Id = " + std::to_string(key.id) +
               " Name = " + (name == names.end() ? std::string("Unknown") : name->second) +
               " Weight = " + core::FloatToStr(weight) + "\r\n";
      }
      out += "</" + std::to_string(a) + "," + std::to_string(b) + ">\r\n";
    }
  }
  MakeFolderFor(LogFile);
  try {
    core::WriteFileAtomic(LogFile, out);
  } catch (const std::exception& e) {
    throw FileError(e.what());
  }
}

// Adds into band.cells, which must arrive zeroed. Each n-gram row lists the documents holding it;
// every two of them gain the product of their weights times the type's alpha, so weights 0.5 and
// 0.4 with alpha 0.1 add 0.02. All brick rows are read again for each band: a smaller BandWidth
// saves memory and costs more passes over the files.
void TQuentor::ComputeBand(TBand& band, const std::array<THead, kIndexTypes>& heads, bool logging) {
  const uint32_t start = band.start;
  const uint32_t end = band.start + band.height;
  // Per-cell sums for one index type: the squared weights of either side over the n-grams both
  // documents share, and the products. Together they are three more arrays of the band's size,
  // which AllocateBand counts in.
  std::vector<float> a1, a2, a3;
  if (Asymmetric) {
    a1.assign(band.cells.size(), 0.0f);
    a2.assign(band.cells.size(), 0.0f);
    a3.assign(band.cells.size(), 0.0f);
  }
  for (int t = 0; t < kIndexTypes; ++t) {
    const double alpha = IndexVectorAlpha[t];
    // Written as a negated comparison so that a NaN alpha skips the type as well.
    if (heads[t].empty() || !(alpha > 0)) continue;
    const std::string letter = IndexTypeLetter(t);
    std::cout << "Processing index " << letter << "\n";
    const std::string bodyPath = ReverseBrickDir + "/" + letter + "/brick.body";
    std::ifstream body(bodyPath, std::ios::binary);
    if (!body) throw FileError("Cannot open file \"" + bodyPath + "\"");
    TProgressString progress(static_cast<uint32_t>(heads[t].size()));
    std::string bytes;
    struct SEntry {
      uint32_t id;
      uint32_t position;
      double weight;
      float self;  // w × w as a single float
    };
    std::vector<SEntry> entries;
    for (const auto& [code, where] : heads[t].rows()) {
      progress.Inc();
      bytes.assign(size_t{where.count} * kBrickEntry, '\0');
      body.seekg(where.offset);
      body.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!body) throw FileError("Cannot read file \"" + bodyPath + "\"");
      entries.clear();
      for (const TWBlock& e : DecodeBrickRow(bytes)) {
        const auto it = position_.find(e.id);
        if (it == position_.end()) continue;  // not in the files table
        entries.push_back({e.id, it->second, e.weight, static_cast<float>(e.weight * e.weight)});
      }
      if (logging) {
        // The logged documents are few: their pairs are visited apart.
        for (size_t i = 0; i < entries.size(); ++i) {
          if (!pairLog.contains(entries[i].id)) continue;
          const TIndex key(static_cast<uint8_t>(t), code);
          // Logged values are the plain weighted products, before the asymmetric scaling and the
          // date penalty.
          AddLogWeight(entries[i].id, entries[i].id, key,
                       static_cast<float>(entries[i].self * alpha));
          for (size_t j = i + 1; j < entries.size(); ++j)
            AddLogWeight(entries[i].id, entries[j].id, key,
                         static_cast<float>(entries[i].weight * entries[j].weight * alpha));
        }
      }
      // Only pairs with one side in the band touch it: each band row visits
      // the other entries of the row once, in file order.
      for (size_t i = 0; i < entries.size(); ++i) {
        const SEntry& row = entries[i];
        // Rows are relative to the band, columns are absolute positions. A pair whose documents
        // lie in different bands is thus computed once in each, and no cell has to be mirrored
        // across bands.
        if (row.position < start || row.position >= end) continue;
        const uint32_t r = row.position - start;
        float& diagonal = band.at(r, row.position);
        // Sums are rounded to float after each addition, here and below, so the order of additions
        // can affect the last digits.
        diagonal = static_cast<float>(double(diagonal) + static_cast<float>(row.self * alpha));
        for (size_t j = 0; j < entries.size(); ++j) {
          if (j == i) continue;
          const SEntry& other = entries[j];
          const float p = static_cast<float>(row.weight * other.weight * alpha);
          const size_t cell = size_t{r} * band.width + other.position;
          if (Asymmetric) {
            // The first of the pair in file order adds to A1, the second to A2.
            const float first = i < j ? row.self : other.self;
            const float second = i < j ? other.self : row.self;
            a1[cell] = static_cast<float>(double(a1[cell]) + first);
            a2[cell] = static_cast<float>(double(a2[cell]) + second);
            a3[cell] = static_cast<float>(double(a3[cell]) + p);
          } else {
            band.cells[cell] = static_cast<float>(double(band.cells[cell]) + p);
          }
        }
      }
    }
    if (Asymmetric) {
      for (size_t cell = 0; cell < size_t{band.height} * band.width; ++cell) {
        // The products are divided by the root of the smaller positive sum. With sums 0.25 and
        // 0.16 and products of 0.02, m is 0.16 and the cell gains 0.02 * 2.5 = 0.05. Diagonal
        // cells have no sums here and keep what was added directly.
        float m = a1[cell];
        if (a2[cell] > 0 && a2[cell] < m) m = a2[cell];
        if (m > 0) a3[cell] = static_cast<float>(a3[cell] * std::sqrt(1.0 / m));
        band.cells[cell] = static_cast<float>(double(band.cells[cell]) + a3[cell]);
        // The next index type is normalised by its own sums, so these must start again from zero.
        a1[cell] = a2[cell] = a3[cell] = 0;
      }
    }
  }
  // Blends similarity with the date penalty and floors the result at 0. With Alpha = 0.5, a cell
  // of 0.9 and a penalty of -1.5 give -0.75 + 0.45 = -0.3, stored as 0. Without a penalty 0.9
  // becomes 0.45, so the thresholds apply to values already scaled by Alpha. An Alpha of 1 or more
  // leaves the cells as summed.
  if (Alpha < 1) {
    std::cout << "Updating matrix ...\n";
    for (uint32_t r = 0; r < band.height; ++r) {
      for (uint32_t c = 0; c < band.width; ++c) {
        float& cell = band.at(r, c);
        const double v = DatePenalty(start + r, c) * (1 - Alpha) + Alpha * cell;
        cell = v < 0 || std::isnan(v) ? 0.0f : static_cast<float>(v);
      }
    }
  }
}

// Takes documents in position order and resumes from group_, member_ and open_, since a region may
// span several bands. Only the current document's row is read, and it has a column for every
// document, so seeds from earlier bands can be compared without their rows.
void TQuentor::ClusterBand(TBand& band) {
  std::cout << "Building clusters ... \n";
  TProgressString progress(band.height);
  while (group_ < groups_.size()) {
    progress.Inc();
    const auto& [region, members] = groups_[group_];
    const TDoc& doc = *members[member_];
    const uint32_t p = position_.at(doc.id);
    // The document belongs to a later band: the pass stops with its state kept. Earlier documents
    // are done, so p is not below band.start and the unsigned difference cannot wrap.
    if (p - band.start >= band.height) return;
    const uint32_t r = p - band.start;
    TClusterDoc entry(doc.id, 1.0, "work", doc);
    bool placed = false;
    for (TCluster& cluster : open_) {
      const TClusterDoc& seed = cluster.documents.front();
      const uint32_t s = position_.at(seed.id);
      const double v = DatesMatch(entry, seed) && TypesMatch(entry, seed) ? band.at(r, s) : 0.0;
      // The first cluster that reaches the threshold wins, not the best: with seeds at 0.6 and 0.9
      // and a threshold of 0.5, the document joins the one opened earlier. Its weight is its
      // similarity to the seed.
      if (v >= ClusterThreshold) {
        entry.weight = v;
        cluster.documents.push_back(entry);
        placed = true;
        break;
      }
    }
    if (!placed) {
      TCluster cluster;
      cluster.id = counter++;
      entry.status = "main";
      cluster.documents.push_back(entry);
      // Records the link on both clusters with the same value, taken between their seeds.
      auto link = [&](TCluster& other) {
        const double x = band.at(r, position_.at(other.documents.front().id));
        if (x < CloseClusterThreshold) return;
        other.close_clusters.emplace_back(cluster.id, x);
        cluster.close_clusters.emplace_back(other.id, x);
      };
      // Linking comes before the move into open_; afterwards the new cluster would meet itself in
      // the list and its local copy would be moved from.
      for (TCluster& other : open_) link(other);
      if (!CloseClustersSameRegion)
        for (TCluster& other : clusters.items) link(other);
      open_.push_back(std::move(cluster));
    }
    // The region is finished. Only now are all members known, which SetDates needs, and emptying
    // open_ keeps documents of the next region out of these clusters.
    if (++member_ >= members.size()) {
      for (TCluster& cluster : open_) {
        cluster.region = region;
        cluster.type = cluster.documents.front().type;
        SetDates(cluster);
        clusters.items.push_back(std::move(cluster));
      }
      open_.clear();
      ++group_;
      member_ = 0;
    }
  }
}

// Missing inputs cancel the run with a message, while a bad setting or a damaged brick throws.
bool TQuentor::LoadInputs(std::array<THead, kIndexTypes>& heads) {
  if (!Exists(FilesTable)) {
    std::cout << "Process canceled; File not exists: " << FilesTable << "\n";
    return false;
  }
  if (!std::filesystem::is_directory(ReverseBrickDir)) {
    std::cout << "Process canceled; directory not exists: " << ReverseBrickDir << "\n";
    return false;
  }
  // BandWidth is later cast to unsigned and used as a divisor, so zero and negative values must
  // stop here.
  if (BandWidth <= 0)
    throw TToolError("EMatrixError",
                     "BandWidth must be at least 1, not " + std::to_string(BandWidth));
  std::cout << "Loading data: " << Now() << "\n";
  files.LoadFromFile(FilesTable);
  std::cout << "Loading brick head: " << ReverseBrickDir << "\n";
  for (int t = 0; t < kIndexTypes; ++t) {
    const std::string folder = ReverseBrickDir + "/" + IndexTypeLetter(t);
    // An index type without a folder keeps an empty head, which ComputeBand skips.
    if (!std::filesystem::is_directory(folder)) continue;
    heads[t].LoadFromFile(folder + "/brick.head");
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(folder + "/brick.body", ec);
    for (const auto& [code, where] : heads[t].rows())
      if (ec || uint64_t{where.offset} + uint64_t{where.count} * kBrickEntry > size)
        throw TToolError("EBrickError", "Brick head of " + folder + ": row " +
                                            std::to_string(code) +
                                            " lies past the end of its body");
  }
  return true;
}

// Changes the caller's row: after the call its size is the number of entries encoded, which the
// matrix head must record. A TableWidth of 0 means no cut.
std::string TQuentor::RowBytes(std::vector<TWBlock>& row) const {
  std::stable_sort(row.begin(), row.end(),
                   [](const TWBlock& a, const TWBlock& b) { return a.weight > b.weight; });
  // Compared unsigned: a negative width never cuts.
  const auto width = static_cast<uint32_t>(TableWidth);
  if (width != 0 && row.size() > width) row.resize(width);
  std::string out;
  for (const TWBlock& e : row) AppendBrickEntry(&out, e);
  return out;
}

TQuentor::TOutcome TQuentor::BuildFullMatrix() {
  std::array<THead, kIndexTypes> heads;
  if (!LoadInputs(heads)) return TOutcome::kCanceled;

  // Regions in byte order; within one, documents with more types first.
  std::map<std::string, std::vector<const TDoc*>> byRegion;
  for (auto& [id, doc] : files.docs) {
    doc.type_count = CountTypes(doc.type_ext);
    // The groups point into files.docs, so its entries must not be removed while the groups are in
    // use.
    byRegion[doc.region].push_back(&doc);
  }
  groups_.clear();
  position_.clear();
  order_.clear();
  for (auto& [region, docs] : byRegion) {
    // Earlier documents are the first to become seeds, so those with more types lead. Equal counts
    // keep their ascending id order from files.docs.
    std::stable_sort(docs.begin(), docs.end(),
                     [](const TDoc* a, const TDoc* b) { return a->type_count > b->type_count; });
    for (const TDoc* doc : docs) {
      // Positions run on without gaps through the regions in the order of groups_. ClusterBand
      // relies on this to meet the documents band after band.
      position_[doc->id] = static_cast<uint32_t>(order_.size());
      order_.push_back(doc->id);
    }
    groups_.emplace_back(region, std::move(docs));
  }
  const auto n = static_cast<uint32_t>(order_.size());

  if (SaveLog) SetUpLog();
  std::cout << "Processing matrix: " << Now() << "\n";
  TDoubles doubles(files);
  if (FindDoubles) {
    doubles.LoadFromFile(DoublesOutputFile);
    doubles.reflinks.LoadFromFile(ReflinkFile);
    doubles.reflinks.RestrictToFiles(files);
  }
  const std::string bodyPath = MatrixDir + "/matrix.body";
  // Stays null unless SaveMatrix is set; each later use is under the same flag.
  std::unique_ptr<core::TAtomicFile> body;
  if (SaveMatrix) {
    MakeFolderFor(bodyPath);
    try {
      body = std::make_unique<core::TAtomicFile>(bodyPath);
    } catch (const std::exception& e) {
      throw FileError(e.what());
    }
  }
  const auto bandWidth = static_cast<uint32_t>(BandWidth);
  TBand band;
  // Sized once for the tallest band; a shorter last band uses the leading rows.
  if (!AllocateBand(band, n)) return TOutcome::kCanceled;
  dates.resize(n);
  for (uint32_t p = 0; p < n; ++p) dates[p] = files.docs.at(order_[p]).date;

  THead matrixHead;
  uint64_t bodyLength = 0;
  group_ = member_ = 0;
  open_.clear();
  clusters.items.clear();
  // Rounds up: 2500 documents with a BandWidth of 1000 give 2499 / 1000 + 1 = 3 bands, the last of
  // 500 rows, and 2000 give 2. Zero is handled apart because n - 1 would wrap.
  const uint32_t bands = n == 0 ? 0 : (n - 1) / bandWidth + 1;
  for (uint32_t k = 0; k < bands; ++k) {
    std::cout << "Band: " << k + 1 << "/" << bands << "\n";
    band.start = k * bandWidth;
    band.height = std::min(n - band.start, bandWidth);
    // ComputeBand adds to the cells, so the values of the band before must go. The first band is
    // zeroed by AllocateBand.
    if (k > 0) std::fill(band.cells.begin(), band.cells.end(), 0.0f);
    std::cout << "Building matrix ...\n";
    // Each band reads every brick row in full, so the first one already yields all contributions
    // to the logged pairs.
    ComputeBand(band, heads, SaveLog && k == 0);
    if (SaveMatrix) {
      std::cout << "Saving matrix ...\n";
      TProgressString progress(band.height);
      std::vector<TWBlock> row;
      for (uint32_t r = 0; r < band.height; ++r) {
        progress.Inc();
        row.clear();
        for (uint32_t c = 0; c < n; ++c)
          if (band.at(r, c) >= MatrixThreshold) row.push_back({order_[c], band.at(r, c)});
        // Must come before the head entry: RowBytes may shorten the row, and the count stored
        // below has to match the bytes written.
        const std::string out = RowBytes(row);
        // The head stores 32-bit offsets, so the length is tested before the cast can cut it off.
        if (bodyLength + out.size() > UINT32_MAX)
          throw TToolError("EMatrixError", bodyPath + " would pass 4 GiB: nothing written");
        matrixHead.Insert(order_[band.start + r], TDeployment(static_cast<uint32_t>(bodyLength),
                                                              static_cast<uint32_t>(row.size())));
        body->Write(out);
        bodyLength += out.size();
      }
    }
    ClusterBand(band);
  }
  band.cells.clear();
  std::cout << "Saving results: " << Now() << "\n";
  if (SaveMatrix) {
    std::cout << "Saving matrix head ...\n";
    // The body goes live first: a head never names rows a body lacks.
    try {
      body->Commit();
    } catch (const std::exception& e) {
      throw FileError(e.what());
    }
    matrixHead.SaveToFile(MatrixDir + "/matrix.head");
  }
  return FinishRun(doubles);
}

// In the full build a canceled run returns before this point, so the cluster and duplicate files
// of the previous run stay as they were.
TQuentor::TOutcome TQuentor::FinishRun(TDoubles& doubles) {
  if (FindDoubles) {
    doubles.ChooseMains();
    doubles.FillDecode();
    doubles.SaveToFile(DoublesOutputFile);
    doubles.reflinks.SaveToFile(ReflinkFile);
  }
  clusters.SaveToBeamFile(InputFile, OutputFile);
  // The incremental build starts from the clusters of the run before it;
  // no other program writes them.
  clusters.SaveToFile(OldClusters);
  if (SaveLog) WriteLog();
  std::cout << "Complete: " << Now() << "\n";
  return TOutcome::kComplete;
}

bool TQuentor::AllocateBand(TBand& band, uint32_t n) {
  const auto rows = std::min(static_cast<uint32_t>(BandWidth), n);
  // Counted in 64 bits, with four arrays in asymmetric mode: 1000 rows of 50000 floats take
  // 200,000,000 bytes, or 800,000,000 when Asymmetric is set. The limit is the installed memory,
  // not what is free at the moment.
  const uint64_t bytes = uint64_t{rows} * n * sizeof(float) * (Asymmetric ? 4 : 1);
  if (bytes > PhysicalMemory()) {
    std::cout << "Process aborted: allocating memory error.\n";
    return false;
  }
  band.width = n;
  band.cells.assign(size_t{rows} * n, 0.0f);
  return true;
}

}  // namespace clustertools::quentor
