// The incremental build of the matrix builder: rows are computed only for the
// documents added since the previous run (ids above the old matrix's largest
// row), written to an add file, with their transposed parts (each old
// document's entries towards them) written per band; a combine step then
// merges the old matrix and the band files row by row into the new matrix.
// New documents join the old clusters or found new ones.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "clustertools/doubles.h"
#include "clustertools/quentor.h"
#include "clustertools/tool_error.h"
#include "core/file_util.h"

namespace clustertools::quentor {

namespace {

// Past this many bands the band files would not stay open together.
constexpr uint32_t kMaxBands = 1000;

std::string Now() { return core::FormatDateTime("dd.mm.yyyy hh:nn:ss", core::Now()); }

// Compares device and inode rather than the text of the paths, so two spellings of one folder, or
// a symbolic link to it, count as the same. If either path cannot be examined, the answer is
// false.
bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A file of matrix rows written in pieces, with the head of its rows.
struct TRowFile {
  std::string path;
  std::ofstream out;
  // Bytes written so far, which is also the offset the next row gets in the head.
  uint64_t length = 0;
  THead head;

  // The row's head entry takes the current length as its offset, so rows must be appended whole
  // and one after another. The count must match the bytes passed, because ReadRow works out how
  // much to read from the count alone.
  void Append(uint32_t id, uint32_t count, const std::string& bytes) {
    // Offsets in the head are 32 bits wide. The end of the row is tested, not just its start, and
    // the test comes before the cast below could cut the offset.
    if (length + bytes.size() > UINT32_MAX)
      throw TToolError("EMatrixError", path + " would pass 4 GiB");
    head.Insert(id, TDeployment(static_cast<uint32_t>(length), count));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw FileError("Cannot write file \"" + path + "\"");
    length += bytes.size();
  }
};

// Reads exactly the bytes the head entry promises. A file that ends early leaves the stream failed
// and throws, so a caller never gets a partly filled row; a count of 0 gives an empty string.
std::string ReadRow(std::ifstream& in, const std::string& path, const TDeployment& where) {
  std::string bytes(size_t{where.count} * kBrickEntry, '\0');
  in.seekg(where.offset);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw FileError("Cannot read file \"" + path + "\"");
  return bytes;
}

}  // namespace

// Handles the new documents whose rows lie in this band. newCursor_ keeps its place between calls,
// so the bands must come in ascending order, each once, with their cells still in place. Ids
// missing from the files table are passed over, since the walk goes through documents and not
// rows.
void TQuentor::ClusterNewDocuments(TBand& band, uint32_t lowest, TDoubles* doubles) {
  std::cout << "Building clusters ... \n";
  TProgressString progress(band.height);
  const auto end = band.start + band.height;
  for (; newCursor_ != files.docs.end() && newCursor_->first - lowest < end; ++newCursor_) {
    progress.Inc();
    const TDoc& d = newCursor_->second;
    // Row within the band: with lowest 100 and band.start 50, document 153 is row 3.
    const uint32_t r = d.id - lowest - band.start;
    // A document already grouped as a same-source duplicate joins no cluster and founds none.
    if (doubles != nullptr &&
        doubles->doc_groups[TDoubles::kCombined][TDoubles::kSame].contains(d.id))
      continue;
    bool keep = true;
    if (FindDoubles && doubles != nullptr) {
      // The reverse iterator starts at the document just before d, so d is paired with each
      // document of a smaller id, old ones included, and no pair is offered twice.
      for (auto e = std::make_reverse_iterator(newCursor_); e != files.docs.rend(); ++e) {
        bool vIsDouble = false;
        const double cell = band.at(r, e->first - lowest);
        // A false result means that d itself is the duplicate. The loop still goes on, so that d's
        // pairs with the remaining documents are recorded too.
        if (!doubles->AddPair(d, e->second, cell, DoublesThreshold, DoublesSourceThreshold,
                              vIsDouble))
          keep = false;
        // Here the earlier document turned out to be the duplicate, so it leaves the cluster it
        // was put in before.
        if (vIsDouble) RemoveDocument(e->first);
      }
    }
    if (!keep) continue;
    TClusterDoc entry(d.id, 1.0, "work", d);
    bool placed = false;
    // A cluster is represented by its front document alone, and the first cluster that reaches the
    // threshold wins, not the best one. With similarities 0.4, 0.7 and 0.9 and a threshold of 0.6,
    // the document joins the second cluster with weight 0.7.
    for (TCluster& cluster : clusters.items) {
      const double s =
          cluster.documents.empty() ? 0.0 : band.at(r, cluster.documents.front().id - lowest);
      if (s >= ClusterThreshold) {
        entry.weight = s;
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
      clusters.items.push_back(std::move(cluster));
    }
  }
}

// Takes out the first entry with this id; an id in no cluster changes nothing. If the front
// document goes, the next one becomes the one that new documents are compared with.
void TQuentor::RemoveDocument(uint32_t id) {
  for (auto cluster = clusters.items.begin(); cluster != clusters.items.end(); ++cluster) {
    auto& docs = cluster->documents;
    const auto it = std::find_if(docs.begin(), docs.end(),
                                 [&](const TClusterDoc& doc) { return doc.id == id; });
    if (it == docs.end()) continue;
    docs.erase(it);
    // The erase invalidates the loop's iterator, so the return must follow without another step of
    // the loop.
    if (docs.empty()) clusters.items.erase(cluster);
    return;
  }
}

// An old matrix that does not fit is reported as kCanceled with useFullBuild set; the other ways
// of being canceled leave the flag false. The order matters: the old head is checked before the
// inputs are loaded, and the id ranges before the subtractions that rely on them.
TQuentor::TOutcome TQuentor::BuildIncrementalMatrix(bool& useFullBuild) {
  useFullBuild = false;
  std::array<THead, kIndexTypes> heads;
  const std::string oldBodyPath = OldMatrixDir + "/matrix.body";
  // With either input absent, the run ends here: LoadInputs alone decides the outcome and
  // useFullBuild stays false.
  if (!Exists(FilesTable) || !std::filesystem::is_directory(ReverseBrickDir))
    return LoadInputs(heads) ? TOutcome::kComplete : TOutcome::kCanceled;
  // The old matrix is read while the new one is written: one folder for
  // both would truncate the old body under the reader.
  if (SameFolder(OldMatrixDir, MatrixDir)) {
    std::cout << "Cannot use old matrix; OldMatrixDir is MatrixDir: " << MatrixDir << "\n";
    useFullBuild = true;
    return TOutcome::kCanceled;
  }
  THead oldHead;
  oldHead.LoadFromFile(OldMatrixDir + "/matrix.head");
  if (oldHead.empty()) {
    std::cout << "Cannot use old matrix; no rows in its head: " << OldMatrixDir << "/matrix.head\n";
    useFullBuild = true;
    return TOutcome::kCanceled;
  }
  // The rows are ordered by id, so the last one has the largest. The test for an empty head above
  // is what makes this access valid.
  const uint32_t oldMaximum = oldHead.rows().rbegin()->first;
  if (!LoadInputs(heads)) return TOutcome::kCanceled;
  const uint32_t lowest = files.docs.empty() ? 0 : files.docs.begin()->first;
  const uint32_t highest = files.docs.empty() ? 0 : files.docs.rbegin()->first;
  // For a table of ids 100 to 200, an old maximum of 98 is refused because id 99 would be in
  // neither part, and 201 because the table no longer reaches that far. 99 passes and gives nOld
  // 0. The sum is taken in 64 bits so that the largest id cannot wrap to 0.
  if (files.docs.empty() || uint64_t{oldMaximum} + 1 < lowest || oldMaximum > highest) {
    std::cout << "Cannot use old matrix; its rows (up to " << oldMaximum
              << ") do not fit the files table (" << lowest << " to " << highest << ")\n";
    useFullBuild = true;
    return TOutcome::kCanceled;
  }
  const uint32_t n = highest - lowest + 1;
  const uint32_t nOld = oldMaximum + 1 - lowest;
  if (SaveLog) SetUpLog();
  clusters.LoadFromFile(OldClusters);
  clusters.RestrictToIds(lowest, highest);

  std::cout << "Processing matrix: " << Now() << "\n";
  const auto bandWidth = static_cast<uint32_t>(BandWidth);
  // Rounds up: 20 new rows with a BandWidth of 8 give (20 - 1) / 8 + 1 = 3 bands of 8, 8 and 4
  // rows. No new rows is a case of its own, since the unsigned 0 - 1 would wrap.
  const uint32_t bands = n == nOld ? 0 : (n - nOld - 1) / bandWidth + 1;
  if (bands > kMaxBands)
    throw TToolError("EMatrixError", std::to_string(bands) + " bands of " +
                                         std::to_string(bandWidth) +
                                         " rows: more than 1000; raise BandWidth");
  const std::string tmp = MatrixDir + "/tmp";
  // The temporary folder goes whether the run ends well or not.
  struct TTmpFolder {
    std::string path;
    // Stays false when the matrix is not saved or the folder could not be created; the destructor
    // then removes nothing.
    bool made = false;
    ~TTmpFolder() {
      std::error_code ec;
      if (made) std::filesystem::remove_all(path, ec);
    }
  } tmpFolder{tmp};
  // Declared after tmpFolder, so on any way out these streams are destroyed, and their files
  // closed, before the folder is removed.
  TRowFile add;
  std::vector<TRowFile> bandFiles(bands);
  if (SaveMatrix) {
    std::error_code ec;
    std::filesystem::create_directories(tmp, ec);
    if (ec) throw FileError("Cannot create folder \"" + tmp + "\": " + ec.message());
    tmpFolder.made = true;
    add.path = tmp + "/Add.body";
    add.out.open(add.path, std::ios::binary | std::ios::trunc);
    if (!add.out) throw FileError("Cannot create file \"" + add.path + "\"");
  }
  TDoubles doubles(files);
  doubles.reflinks.LoadFromFile(ReflinkFile);
  doubles.reflinks.RestrictToFiles(files);
  if (FindDoubles) doubles.LoadFromFile(DoublesOutputFile);
  if (ClearDoubles) doubles.ClearOutOfRange(static_cast<uint32_t>(DoublesDeltaId));

  TBand band;
  if (!AllocateBand(band, n)) return TOutcome::kCanceled;
  // Positions are ids less lowest, gaps included.
  position_.clear();
  order_.resize(n);
  dates.assign(n, 0.0);
  for (uint32_t p = 0; p < n; ++p) {
    position_[lowest + p] = p;
    order_[p] = lowest + p;
  }
  for (const auto& [id, doc] : files.docs) dates[id - lowest] = doc.date;
  // The first document past the old rows, found even when the table has no entry for oldMaximum
  // itself.
  newCursor_ = files.docs.upper_bound(oldMaximum);

  for (uint32_t k = 0; k < bands; ++k) {
    std::cout << "Band: " << k + 1 << "/" << bands << "\n";
    band.start = nOld + k * bandWidth;
    band.height = std::min(n - band.start, bandWidth);
    // One buffer serves all bands, so the values of the band before are wiped first.
    if (k > 0) std::fill(band.cells.begin(), band.cells.end(), 0.0f);
    std::cout << "Building matrix ...\n";
    ComputeBand(band, heads, SaveLog && k == 0);
    if (SaveMatrix) {
      std::cout << "Saving matrix ...\n";
      TRowFile& file = bandFiles[k];
      file.path = tmp + "/" + std::to_string(k) + ".body";
      file.out.open(file.path, std::ios::binary | std::ios::trunc);
      if (!file.out) throw FileError("Cannot create file \"" + file.path + "\"");
      std::vector<TWBlock> row;
      {
        TProgressString progress(nOld);
        // Reads the band by column: each old position c gets a record of its entries towards this
        // band's new documents. With lowest 100 and band.start 80, a cell at r 2, c 5 becomes an
        // entry for 182 in the record of 105. A record is written even when it is empty or c is a
        // gap.
        for (uint32_t c = 0; c < nOld; ++c) {
          progress.Inc();
          row.clear();
          for (uint32_t r = 0; r < band.height; ++r)
            if (band.at(r, c) >= MatrixThreshold)
              row.push_back({lowest + band.start + r, band.at(r, c)});
          const std::string out = RowBytes(row);
          file.Append(lowest + c, static_cast<uint32_t>(row.size()), out);
        }
      }
      TProgressString progress(band.height);
      for (uint32_t r = 0; r < band.height; ++r) {
        progress.Inc();
        row.clear();
        // A new row covers all n columns, so entries between two new documents are already
        // complete here and need no transposed copy.
        for (uint32_t c = 0; c < n; ++c)
          if (band.at(r, c) >= MatrixThreshold) row.push_back({lowest + c, band.at(r, c)});
        const std::string out = RowBytes(row);
        add.Append(lowest + band.start + r, static_cast<uint32_t>(row.size()), out);
      }
      // Closing flushes the last buffered bytes, so a failed write shows up now and not as a short
      // read in the combine step.
      file.out.close();
      if (!file.out) throw FileError("Cannot write file \"" + file.path + "\"");
    }
    ClusterNewDocuments(band, lowest, &doubles);
  }
  band.cells.clear();
  std::cout << "Saving results: " << Now() << "\n";

  if (SaveMatrix) {
    std::cout << "Combining matrix ...\n";
    add.out.close();
    if (!add.out) throw FileError("Cannot write file \"" + add.path + "\"");
    std::ifstream oldBody(oldBodyPath, std::ios::binary);
    if (!oldBody) throw FileError("Cannot open file \"" + oldBodyPath + "\"");
    const uint64_t oldSize = std::filesystem::file_size(oldBodyPath);
    std::vector<std::ifstream> bandIn(bands);
    for (uint32_t k = 0; k < bands; ++k) {
      bandIn[k].open(bandFiles[k].path, std::ios::binary);
      if (!bandIn[k]) throw FileError("Cannot open file \"" + bandFiles[k].path + "\"");
    }
    const std::string bodyPath = MatrixDir + "/matrix.body";
    core::TAtomicFile body(bodyPath);
    THead newHead;
    uint64_t length = 0;
    // Adds one row to the new body and its head. A merged row has parts from several files and
    // goes through RowBytes as a whole; a row from the add file already did so when it was
    // written, and its entries are copied in the order read.
    auto append = [&](uint32_t id, std::vector<TWBlock>& row, bool sorted) {
      const std::string out = sorted ? RowBytes(row) : [&] {
        std::string raw;
        for (const TWBlock& e : row) AppendBrickEntry(&raw, e);
        return raw;
      }();
      if (length + out.size() > UINT32_MAX)
        throw TToolError("EMatrixError", bodyPath + " would pass 4 GiB: nothing written");
      newHead.Insert(id, TDeployment(static_cast<uint32_t>(length),
                                     static_cast<uint32_t>(out.size() / kBrickEntry)));
      body.Write(out);
      length += out.size();
    };
    // Ids of the old rows (those the files table still has) and of the band
    // records, in ascending order.
    std::map<uint32_t, bool> ids;
    // The value tells whether the old body holds a row for the id. The emplace below leaves an id
    // that is already marked true as it is.
    for (const auto& [id, where] : oldHead.rows())
      if (files.docs.contains(id)) ids[id] = true;
    for (const TRowFile& file : bandFiles)
      for (const auto& [id, where] : file.head.rows()) ids.emplace(id, false);
    std::vector<TWBlock> row;
    for (const auto& [id, hasOld] : ids) {
      row.clear();
      if (hasOld) {
        const TDeployment where = oldHead.rows().at(id);
        // Checked before ReadRow, which sizes its buffer by the count in the head.
        if (uint64_t{where.offset} + uint64_t{where.count} * kBrickEntry > oldSize)
          throw TToolError("EMatrixError", "Matrix head row " + std::to_string(id) +
                                               " lies past the end of " + oldBodyPath);
        // Entries towards documents that have left the files table are dropped here.
        for (const TWBlock& e : DecodeBrickRow(ReadRow(oldBody, oldBodyPath, where)))
          if (files.docs.contains(e.id)) row.push_back(e);
      }
      // The bands cover separate ranges of new ids, so no two of them add an entry for the same
      // document.
      for (uint32_t k = 0; k < bands; ++k) {
        const auto it = bandFiles[k].head.rows().find(id);
        if (it == bandFiles[k].head.rows().end()) continue;
        for (const TWBlock& e : DecodeBrickRow(ReadRow(bandIn[k], bandFiles[k].path, it->second)))
          row.push_back(e);
      }
      append(id, row, true);
    }
    // These ids all lie above oldMaximum, so appending them last keeps the new body in ascending
    // order of id.
    std::ifstream addIn(add.path, std::ios::binary);
    for (const auto& [id, where] : add.head.rows()) {
      row = DecodeBrickRow(ReadRow(addIn, add.path, where));
      append(id, row, false);
    }
    // The head is saved only after the body is in place; if the commit throws, the head is not
    // touched.
    body.Commit();
    newHead.SaveToFile(MatrixDir + "/matrix.head");
    std::cout << "Deleting temporary files ...\n";
    // The readers are closed before their files are removed. A failure to remove is ignored, and
    // the destructor of tmpFolder tries once more.
    bandIn.clear();
    addIn.close();
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
  }
  return FinishRun(doubles);
}

}  // namespace clustertools::quentor
