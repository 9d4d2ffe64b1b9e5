/*
 * Takes a request through to its clustered response inside one growing heap block. Build copies
 * the request into the block, BuildBrick parses the documents there and weighs their n-grams, and
 * the clusters come either from the forward rows directly or from a similarity matrix made of the
 * reversed ones. SaveToBuffer then writes the result into the same block, possibly moving it. Stop
 * lists and idf counts are loaded beforehand and reused, while queryNgrams is refilled for each
 * request. A request above a size limit gets the empty block alone; one with too many documents
 * comes back behind an empty cluster list.
 */
#include "clusterizer/clusterizator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "clusterizer/elapsed_time.h"
#include "clusterizer/internal/c_numbers.h"
#include "clusterizer/matrix.h"
#include "clusterizer/ngram.h"

namespace clusterizer {

using core::SFragment;
using core::TFragmentList;

namespace {

// Error lines quote at most this much of a document text.
constexpr size_t kExcerptBytes = 80;

// Lines are added to what the set already holds. A file that cannot be opened is reported and
// leaves the set as it was, so loading goes on without it.
void ReadLines(const std::string& path, std::set<std::string>& out, bool emptyLineIsBreak) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error reading file: " << path << std::endl;
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    // Binary mode keeps the carriage return of a CRLF line, which would otherwise become part of
    // the stop word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      out.insert(line);
    } else if (emptyLineIsBreak) {
      // An empty line makes line breaks stop symbols.
      out.insert("\n");
      out.insert("\r");
    }
    // An empty stop word would match everywhere and split every text into
    // nothing: it is skipped.
  }
}

}  // namespace

// The block comes from realloc, so it must go back through free, which accepts a null pointer if
// no request was ever made.
CClusterizator::~CClusterizator() { std::free(buffer); }

// The settings must be read first, since they name the three files loaded after them. Calling this
// again adds to the stop lists and the idf table without emptying them.
void CClusterizator::LoadConfiguration(const std::string& path) {
  settings.LoadFromFile(path);
  LoadStopWords(settings.StopWords);
  LoadStopSymbols(settings.StopSymbols);
  LoadIdf(settings.IDF);
}

void CClusterizator::LoadStopWords(const std::string& path) { ReadLines(path, stopWords, false); }

void CClusterizator::LoadStopSymbols(const std::string& path) {
  ReadLines(path, stopSymbols, true);
}

void CClusterizator::LoadIdf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error reading file: " << path << std::endl;
    return;
  }
  // Pairs of an n-gram and its document count, any white space between.
  std::string token, count;
  // Tokens are taken strictly in twos, so a missing count would shift all later pairs. A last
  // token without a count is dropped.
  while (in >> token >> count) {
    const int32_t value = internal::AtoiPrefix(count);
    // A count of 0 or below (or no number) would give log10 of nothing.
    if (value <= 0) continue;
    // When an n-gram appears twice in the file, the later count replaces the earlier one.
    idf[NgramEncode(token)] = static_cast<uint32_t>(value);
  }
}

std::vector<uint32_t> CClusterizator::getNgrams(std::string_view text) const {
  return clusterizer::getNgrams(text, settings.N, settings.Offset);
}

// Cuts the text at stop symbols and stop words, counts the n-grams of the remaining pieces by
// weight and stores the sums as the document's row in the named brick.
void CClusterizator::LoadNgramFromString(CBrick& brick, const std::string& text, uint32_t docId,
                                         bool advanced, const std::string& brickName) {
  // Weight sums per code, each summed in text order.
  std::unordered_map<uint32_t, double> table;
  try {
    TFragmentList fragments;
    if (advanced)
      // A weight is read as atof reads it: no number gives weight 0.
      core::ParseWeightedFragments(text, fragments, [](std::string_view weight) {
        return std::optional<double>(internal::AtofPrefix(weight));
      });
    else
      fragments.Add(text, 1.0);
    // Case is folded before n-grams are encoded, just as BuildBrick does with the query, so that
    // codes from both can be compared.
    fragments.UpperCase();
    // Occurrences are found in one pass over the texts for all patterns of
    // a list; each pattern then cuts only the fragments that hold it.
    if (settings.IgnoreStopSymbols) {
      for (const std::string& symbol : stopSymbols) fragments.Delete(symbol);
    } else {
      // The hit lists come in the order of the set, so the loop below must walk the same set and
      // advance k once per symbol.
      const auto& hits = stopSymbolIndex_.Find(stopSymbols, fragments);
      size_t k = 0;
      for (const std::string& symbol : stopSymbols) fragments.Split(symbol, hits[k++]);
    }
    // The search for stop words has to wait until the symbols are dealt with, because its hits
    // refer to the fragments as they are now.
    const auto& hits = stopWordIndex_.Find(stopWords, fragments);
    size_t k = 0;
    for (const std::string& word : stopWords) fragments.Split(word, hits[k++]);

    std::vector<uint32_t> codes;
    // N-grams are taken within one fragment at a time, so none spans a cut.
    for (const SFragment& f : fragments.items()) {
      codes.clear();
      AppendNgrams(fragments.View(f), settings.N, settings.Offset, codes);
      // Codes that also occur in the query are left out, so sharing the query's words does not
      // make documents alike. A code seen twice in a fragment of weight 1 and once in one of
      // weight 2.5 sums to 4.5.
      for (uint32_t code : codes)
        if (queryNgrams.empty() || !queryNgrams.contains(code)) table[code] += f.weight;
    }
  } catch (const std::bad_alloc&) {
    std::cerr << "Error, processing text: \"" << text.substr(0, kExcerptBytes)
              << (text.size() > kExcerptBytes ? "..." : "") << "\"" << std::endl;
    // Drops partial sums: the document gets an empty row, and the rest of the request is still
    // processed.
    table.clear();
  }
  // The hash map has no useful order. Sorting by code here lets CSingleBrick::Add store the row
  // without sorting it again.
  std::vector<std::pair<uint32_t, double>> sums(table.begin(), table.end());
  std::sort(sums.begin(), sums.end());
  brick.Add(brickName, docId, sums);
}

std::unique_ptr<CBrick> CClusterizator::BuildBrick(CFilesTable& filesTable) {
  auto brick = std::make_unique<CBrick>(false, true);
  // The table and the query codes are emptied first so that nothing carries over from an earlier
  // request.
  filesTable.Clear();
  queryNgrams.clear();
  const SRequest request(buffer, length);
  size_t pos = 0;
  std::string query;
  if (getQuery(request, pos, query)) {
    toupper(query);
    for (uint32_t code : getNgrams(query)) queryNgrams.insert(code);
  }
  SDoc doc;
  std::string text;
  while (doc.ReadDocFromBuf(request, pos, text)) {
    // Checked after a document is read but before it is registered, so exactly MaxDocuments are
    // accepted and the next one ends the build.
    if (filesTable.size() >= settings.MaxDocuments) {
      std::cerr << "Error; request holds more than " << settings.MaxDocuments
                << " documents: no clusters built" << std::endl;
      return nullptr;
    }
    filesTable.Register(doc);
    // Text and title go to separate bricks under the same internal_id, which lets CBrick::getValue
    // combine them. Titles never carry fragment weights, even with AdvancedData on.
    LoadNgramFromString(*brick, text, doc.internal_id, settings.AdvancedData, "L");
    LoadNgramFromString(*brick, doc.title, doc.internal_id, false, "H");
  }
  // Removes only negative weights, which weighted texts can contain.
  brick->ProcessTF(0, 0);
  // With these values, codes listed with up to 10 documents and codes not listed share the factor
  // 1 - 1.0 * 0.16 = 0.84; one listed with 100 gets 0.68.
  brick->CalculateWeight(0.5, 1.5, 360.0, 0.16, 1.0, 0.0, idf);
  brick->Norm();
  // The two shares add up to 1, so two documents with identical, non-empty text and title rows
  // score 1.
  brick->SetWeight("L", 0.6);
  brick->SetWeight("H", 0.4);
  return brick;
}

void CClusterizator::WriteEmptyResponse() {
  const uint64_t needed = kEmptyClustersBlock.size() + 1;
  if (capacity < needed) {
    // The result is kept apart until it is checked: after a failed realloc the old block is still
    // valid and still owned by buffer.
    void* grown = std::realloc(buffer, needed);
    if (grown == nullptr) throw std::bad_alloc();
    buffer = static_cast<char*>(grown);
    capacity = needed;
  }
  std::memcpy(buffer, kEmptyClustersBlock.data(), kEmptyClustersBlock.size());
  length = kEmptyClustersBlock.size();
  buffer[length] = '\0';
}

char* CClusterizator::Build(Variant variant, uint32_t* outLength, const char* request,
                            uint32_t requestLength) {
  // The response echoes the request after the clusters block; one that could
  // not be measured in 32 bits gets the empty block alone.
  if (uint64_t{requestLength} + kEmptyClustersBlock.size() >= UINT32_MAX) {
    std::cerr << "Error; request of " << requestLength
              << " bytes is too long for a response: no clusters built" << std::endl;
    WriteEmptyResponse();
    if (outLength != nullptr) *outLength = static_cast<uint32_t>(length);
    return buffer;
  }
  // Widened to 64 bits before the shift, as 4096 << 20 would wrap to 0 in 32 bits. A limit of 64
  // allows 67108864 bytes, that size included.
  if (uint64_t{requestLength} > uint64_t{settings.MaxRequestMB} << 20) {
    std::cerr << "Error; request of " << requestLength
              << " bytes is above MaxRequestMB=" << settings.MaxRequestMB << ": no clusters built"
              << std::endl;
    WriteEmptyResponse();
    if (outLength != nullptr) *outLength = static_cast<uint32_t>(length);
    return buffer;
  }
  // One byte more than the request, for the closing zero that length does not count.
  const uint64_t needed = uint64_t{requestLength} + 1;
  if (capacity < needed) {
    void* grown = std::realloc(buffer, needed);
    if (grown == nullptr) throw std::bad_alloc();
    buffer = static_cast<char*>(grown);
    capacity = needed;
  }
  // memcpy must not be given a null pointer even for 0 bytes, so an empty request skips it.
  if (requestLength > 0) std::memcpy(buffer, request, requestLength);
  buffer[requestLength] = '\0';
  length = requestLength;

  CFilesTable files;
  std::unique_ptr<CClusters> clusters;
  // A null brick means too many documents; clusters then stays null and an empty list is written
  // below.
  if (std::unique_ptr<CBrick> forward = BuildBrick(files)) {
    if (variant == Variant::kFirstDirect) {
      clusters = forward->BuildFirstClusters(files, settings.ClusterThreshold, settings.MDate0);
    } else {
      // The matrix is built from n-gram rows. The moving Reverse frees forward rows as it goes,
      // which keeps peak memory down for large requests.
      const std::unique_ptr<CBrick> reversed = std::move(*forward).Reverse();
      forward.reset();
      const clock_t start = clock();
      const std::unique_ptr<CMatrix> matrix = reversed->BuildMatrix(files);
      if (variant == Variant::kFirst) {
        printElapsedTime(start);
        std::cout << "matrix density = "
                  << static_cast<uint32_t>(100 * matrix->computeDensity() + 0.5) << "%"
                  << std::endl;
        std::cout << "matrix average = " << matrix->computeAverage() << std::endl;
        matrix->printDistribution(std::cout);
        clusters = matrix->BuildFirstClusters(files, settings.ClusterThreshold, settings.MDate0);
      } else {
        // Here the date limit is applied to the matrix before clustering, whereas the
        // first-cluster variants pass it to the cluster builder.
        matrix->Filter(files, settings.MDate0);
        clusters = matrix->BuildAgglomerativeMainClusters(files, settings.ClusterThreshold,
                                                          settings.CloseClusterThreshold);
      }
    }
  }
  // No result is an empty cluster list: the request comes back unchanged.
  const CClusters none;
  (clusters ? *clusters : none).SaveToBuffer(buffer, capacity, length);
  // The cast loses nothing, because SaveToBuffer throws when the length would reach UINT32_MAX.
  if (outLength != nullptr) *outLength = static_cast<uint32_t>(length);
  // Read only now, since SaveToBuffer takes buffer by reference and may have moved the block.
  return buffer;
}

char* CClusterizator::BuildFirstClusters(uint32_t* outLength, const char* request,
                                         uint32_t requestLength) {
  return Build(Variant::kFirst, outLength, request, requestLength);
}

char* CClusterizator::BuildFirstClustersDirect(uint32_t* outLength, const char* request,
                                               uint32_t requestLength) {
  return Build(Variant::kFirstDirect, outLength, request, requestLength);
}

char* CClusterizator::BuildAgglomerativeClusters(uint32_t* outLength, const char* request,
                                                 uint32_t requestLength) {
  return Build(Variant::kAgglomerative, outLength, request, requestLength);
}

// Resetting capacity along with the pointer makes the next build allocate anew, as realloc of a
// null pointer acts like malloc. Pointers returned earlier become invalid.
void CClusterizator::ClearBuffer() {
  capacity = 0;
  length = 0;
  std::free(buffer);
  buffer = nullptr;
}

}  // namespace clusterizer
