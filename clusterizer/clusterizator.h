// CClusterizator: one clusterizer instance behind the library's handle. It
// keeps its settings, stop words, stop symbols and idf table from open to
// close, and one heap block that holds a copy of each request and then its
// response; the pointer a build call returns is that block, valid until the
// next build call, ClearBuffer or the instance's end. Everything else of a
// request (files table, bricks, matrix, clusters) lives for one call. One
// call at a time: hosts serialise their calls on an instance.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clusterizer/brick.h"
#include "clusterizer/config.h"
#include "clusterizer/request.h"
#include "core/text_fragments.h"

namespace clusterizer {

class CClusterizator {
 public:
  CClusterizator() = default;
  ~CClusterizator();
  CClusterizator(const CClusterizator&) = delete;
  CClusterizator& operator=(const CClusterizator&) = delete;

  // Reads the settings file and, through it, the three word and idf files.
  void LoadConfiguration(const std::string& path);
  void LoadStopWords(const std::string& path);
  void LoadStopSymbols(const std::string& path);
  void LoadIdf(const std::string& path);

  // Each copies the request into the block, clusters its documents and
  // writes the response there; *outLength gets its length (the block holds a
  // zero byte after it).
  char* BuildFirstClusters(uint32_t* outLength, const char* request, uint32_t length);
  char* BuildFirstClustersDirect(uint32_t* outLength, const char* request, uint32_t length);
  char* BuildAgglomerativeClusters(uint32_t* outLength, const char* request, uint32_t length);
  void ClearBuffer();

  std::vector<uint32_t> getNgrams(std::string_view text) const;
  // Adds one text of one document to the named brick.
  void LoadNgramFromString(CBrick& brick, const std::string& text, uint32_t docId, bool advanced,
                           const std::string& brickName);
  // Reads the request in the block into the files table and returns the
  // weighted bricks; nullptr when the request holds more documents than
  // MaxDocuments.
  std::unique_ptr<CBrick> BuildBrick(CFilesTable& filesTable);

  CConfig settings;
  std::set<std::string> stopSymbols;
  std::set<std::string> stopWords;
  std::set<uint32_t> queryNgrams;
  char* buffer = nullptr;
  uint64_t capacity = 0;
  uint64_t length = 0;  // bytes of the request, then of the response, in the block
  CIdfTable idf;

 private:
  enum class Variant { kFirst, kFirstDirect, kAgglomerative };
  char* Build(Variant variant, uint32_t* outLength, const char* request, uint32_t requestLength);
  // Puts the empty clusters block alone into the block.
  void WriteEmptyResponse();
  core::TPatternIndex stopSymbolIndex_;
  core::TPatternIndex stopWordIndex_;
};

}  // namespace clusterizer
