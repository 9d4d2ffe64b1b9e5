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
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/typed_list.h"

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
      size_t end = html.find(';', i);
      i = (end == std::string::npos || end - i > 10) ? i + 1 : end + 1;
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
  core::TStringList vocabulary;  // sorted; object slot = occurrences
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
    std::string word = core::AnsiLowerCaseN(std::string_view(text).substr(start, i - start));
    int index;
    if (stats.vocabulary.Find(word, &index))
      stats.vocabulary.PutObject(index, stats.vocabulary.Objects(index) + 1);
    else
      stats.vocabulary.AddObject(std::move(word), 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "data/sample";
  const int top = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  Stats stats;
  stats.vocabulary.SetCaseSensitive(true);  // words are lower-cased already
  stats.vocabulary.SetSorted(true);

  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const auto ext = it->path().extension();
    if (it->is_regular_file() && (ext == ".txt" || ext == ".html")) files.push_back(it->path());
  }
  if (ec) {
    std::fprintf(stderr, "sample_stats: cannot read folder %s: %s\n", folder.c_str(), ec.message().c_str());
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

  // Word indexes with their counts in the slots, most frequent first.
  core::TIntegerList order;
  order.SetCapacity(stats.vocabulary.Count());
  for (int i = 0; i < stats.vocabulary.Count(); ++i)
    order.AddDbl(i, static_cast<int32_t>(stats.vocabulary.Objects(i)));
  order.SortIntListByObjInt(true);

  std::printf("folder:          %s\n", folder.c_str());
  std::printf("documents:       %d\n", stats.documents);
  std::printf("words:           %lld\n", static_cast<long long>(stats.words));
  std::printf("Russian words:   %lld (%d distinct)\n", static_cast<long long>(stats.russian_words),
              stats.vocabulary.Count());
  std::printf("most frequent Russian words:\n");
  for (int32_t i = 0; i < std::min<int32_t>(top, order.Count()); ++i) {
    const std::string& word = stats.vocabulary[order.Get(i)];
    std::string padded = word + std::string(word.size() < 16 ? 16 - word.size() : 0, ' ');
    std::printf("%4d. %s %7d\n", i + 1, core::AnsiToUtf8(padded).c_str(), order.GetObjectAsInt(i));
  }
  return 0;
}
