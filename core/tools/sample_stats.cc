// sample_stats: a first look at a folder of Windows-1251 documents (the
// bundled sample by default): how many documents and words it holds and its
// most frequent Russian words, printed in UTF-8 for the terminal.
//
//   sample_stats [FOLDER] [TOP]
//
// HTML pages are read without their tags; a word is a run of Latin or Russian
// letters, and a Russian word one with at least one Cyrillic letter.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"

namespace {

bool IsCyrillic(unsigned char c) { return c >= 0xC0 || c == 0xA8 || c == 0xB8; }

// Tags and entities are dropped; their place becomes a blank so that words
// on both sides stay apart.
std::string StripHtml(const std::string& html) {
  std::string text;
  text.reserve(html.size());
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] == '<') {
      size_t end = html.find('>', i);
      if (end == std::string::npos) break;
      i = end + 1;
      text += ' ';
    } else if (html[i] == '&') {
      // Only the next few bytes can close an entity; looking further would
      // scan the rest of the page at every '&'.
      size_t end = html.substr(i, 11).find(';');
      i = end == std::string::npos ? i + 1 : i + end + 1;
      text += ' ';
    } else {
      text += html[i++];
    }
  }
  return text;
}

struct Stats {
  int32_t documents = 0;
  int64_t words = 0;
  int64_t russian_words = 0;
  // Occurrences per word: a hash keeps the count linear in the text even
  // when nearly every word is new (random bytes).
  std::unordered_map<std::string, int64_t> vocabulary;
};

void CountWords(const std::string& text, Stats& stats) {
  size_t i = 0;
  while (i < text.size()) {
    if (!core::IsLetterCp1251(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t start = i;
    bool russian = false;
    while (i < text.size() && core::IsLetterCp1251(static_cast<unsigned char>(text[i]))) {
      russian = russian || IsCyrillic(static_cast<unsigned char>(text[i]));
      ++i;
    }
    ++stats.words;
    if (!russian) continue;
    ++stats.russian_words;
    ++stats.vocabulary[core::AnsiLowerCaseN(std::string_view(text).substr(start, i - start))];
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "data/sample";
  const int top = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  Stats stats;

  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const auto ext = it->path().extension();
    if (it->is_regular_file() && (ext == ".txt" || ext == ".html")) files.push_back(it->path());
  }
  if (ec) {
    std::fprintf(stderr, "sample_stats: cannot read folder %s: %s\n", folder.c_str(),
                 ec.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());

  for (const auto& path : files) {
    core::TMemoryStream doc;
    try {
      doc.LoadFromFile(path.string());
    } catch (const core::Exception& e) {
      std::fprintf(stderr, "sample_stats: %s\n", e.what());
      continue;
    }
    ++stats.documents;
    CountWords(path.extension() == ".html" ? StripHtml(doc.Data()) : doc.Data(), stats);
  }

  // Most frequent first; equal counts in byte order of the words.
  std::vector<std::pair<std::string_view, int64_t>> order(stats.vocabulary.begin(),
                                                          stats.vocabulary.end());
  const size_t shown = std::min<size_t>(static_cast<size_t>(top), order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                    [](const auto& a, const auto& b) {
                      return a.second != b.second ? a.second > b.second : a.first < b.first;
                    });

  std::printf("folder:          %s\n", folder.c_str());
  std::printf("documents:       %d\n", stats.documents);
  std::printf("words:           %lld\n", static_cast<long long>(stats.words));
  std::printf("Russian words:   %lld (%zu distinct)\n", static_cast<long long>(stats.russian_words),
              stats.vocabulary.size());
  std::printf("most frequent Russian words:\n");
  for (size_t i = 0; i < shown; ++i) {
    std::string padded(order[i].first);
    padded.resize(std::max<size_t>(padded.size(), 16), ' ');
    std::printf("%4zu. %s %7lld\n", i + 1, core::AnsiToUtf8(padded).c_str(),
                static_cast<long long>(order[i].second));
  }
  return 0;
}
