/*
 * Drives the library in two ways: through its exported functions, from an opened handle to a
 * closed one, and directly through the dictionary manager, one lookup per word with no tokenizer
 * between. Files are read in binary mode, and each result is complete in memory before it is
 * written out in one go.
 */
#include "morphology/tool/self_tests.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/morph_api.h"
#include "morphology/file_list.h"
#include "morphology/vocabulary_manager.h"

namespace morphology {

namespace {

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so a zero length leaves an empty file rather than an old result, and data is
// not touched then.
void WriteWhole(const char* path, const char* data, size_t length) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "Error opening file: " << path << "\n";
    return;
  }
  if (length > 0) out.write(data, static_cast<std::streamsize>(length));
}

}  // namespace

void testLib() {
  void* handle = _OpenMorph("vocs");
  if (handle == nullptr) return;  // the library said why
  const std::string text = ReadWhole("example.htm");
  char* plm = nullptr;
  char* sts = nullptr;
  int32_t plmLength = 0;
  int32_t stsLength = 0;
  _ProcessMorph(handle, text.data(), static_cast<int32_t>(text.size()), &plm, &plmLength, &sts,
                &stsLength);
  // The lengths are signed; a negative one cast straight to size_t would become a huge count, so
  // anything not above zero is written as nothing.
  WriteWhole("example.plm", plm, plmLength > 0 ? static_cast<size_t>(plmLength) : 0);
  WriteWhole("example.sts", sts, stsLength > 0 ? static_cast<size_t>(stsLength) : 0);
  _CloseMorph(handle);
}

void test() {
  const auto start = std::chrono::steady_clock::now();
  std::cout << "load bookq_win1251.txt ... " << std::endl;
  std::vector<std::string> words;
  {
    std::ifstream in("data/bookq_win1251.txt", std::ios::binary);
    for (std::string word; in >> word;) words.push_back(std::move(word));
  }
  std::cout << "load vocs ... " << std::endl;
  CVocabularyManager vocs;
  vocs.loadVocs("vocs");

  std::cout << "process ... " << std::endl;
  std::string result;
  for (const std::string& word : words) {
    result += ' ';
    // Exact lookup only: no prefix is stripped and no ending guessed here, and of several readings
    // the first one decides the form.
    const std::vector<SMorphInfo> readings = vocs.ruBig.findExactMatch(word);
    result += readings.empty() ? word : vocs.getRuNormForm(word, readings.front());
  }
  printElapsedTime(start);

  std::cout << "save ..." << std::endl;
  WriteWhole("data/bookq_win1251_res.txt", result.data(), result.size());
  printElapsedTime(start);
}

}  // namespace morphology
