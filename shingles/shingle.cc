/*
 * Cuts Windows-1251 text into runs of words, keys each run by its MD5 digest, and merges,
 * compares, stores and looks up the resulting sets. The builders append to list in text order;
 * Unique and SortByDigest reorder it by digest, which Common and Intersection need for their
 * parallel walk. ConvertToSet then copies list into the index that CountOf reads. The list, the
 * index and total are not kept in step automatically: a later change to list reaches neither of
 * the others.
 */
#include "shingles/shingle.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "core/errors.h"
#include "core/file_util.h"

namespace shingles {

int32_t shingle_length = 5;
int32_t shingle_shift = 1;
std::set<std::string> Stopwords;
bool Detailed = false;
bool DetailedAll = false;
bool UpperCase = false;

namespace {

// Must equal the size of THash, since the stream operators read and write whole digests.
constexpr size_t kRecordSize = 16;

// One digest context for a whole text: EVP_Digest would allocate and free a
// context for every shingle, which costs as much as hashing a short one.
class Md5Context {
 public:
  Md5Context() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr) throw core::Exception("MD5 context allocation failed");
  }
  ~Md5Context() { EVP_MD_CTX_free(ctx_); }
  // A copy would share the context pointer, and both destructors would free it.
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;

  // Each call initialises the context again, so nothing carries over from the previous text. A
  // failed step throws, so a partly filled digest is never returned.
  THash Digest(std::string_view bytes) {
    THash out{};
    unsigned int len = 0;
    if (EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx_, out.data(), &len) != 1 || len != out.size())
      throw core::Exception("MD5 digest failed");
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

// Splits text into its words: runs of letters, upper-cased, stop words dropped.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  auto endWord = [&] {
    // endWord runs at each non-letter, so in "ab, cd" the space after the comma finds an empty
    // word, which must not be stored. Dropping a stop word makes its neighbours adjacent, and a
    // shingle can span the gap.
    if (!word.empty() && Stopwords.find(word) == Stopwords.end()) words.push_back(word);
    word.clear();
  };
  for (const char c : text) {
    const auto ch = static_cast<unsigned char>(c);
    if (isalpha_cp1251(ch))
      word.push_back(static_cast<char>(toupper_cp1251(ch)));
    else
      endWord();
  }
  // A word that reaches the end of the text has no separator after it to close it.
  endWord();
  return words;
}

// Removes from list the elements whose flag is set, keeping the order.
void EraseMarked(std::vector<CShingle>& list, const std::vector<bool>& marked) {
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (!marked[i]) {
      // Skips moving an element onto itself, which could lose its text.
      if (kept != i) list[kept] = std::move(list[i]);
      ++kept;
    }
  list.resize(kept);
}

// Walks two lists sorted by digest together and calls match(i, j) for each
// pair of equal digests; both sides then move on.
template <typename Match>
void ForEachCommon(const CShingleSet& a, const CShingleSet& b, Match&& match) {
  size_t i = 0, j = 0;
  while (i < a.list.size() && j < b.list.size()) {
    if (HashLess(a.list[i].hash, b.list[j].hash)) {
      ++i;
    } else if (HashLess(b.list[j].hash, a.list[i].hash)) {
      ++j;
    } else {
      // Each element is matched at most once: a digest held twice in a and three times in b gives
      // two matches.
      match(i++, j++);
    }
  }
}

}  // namespace

bool CShingle::operator<(const CShingle& other) const { return HashLess(hash, other.hash); }

// memcmp compares bytes as unsigned values, which gives the order the learning-set files are
// written in.
bool HashLess(const THash& a, const THash& b) {
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

bool HashEqual(const THash& a, const THash& b) {
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

bool SortCShingleByCount(const CShingle& a, const CShingle& b) {
  if (a.count != b.count) return a.count > b.count;
  return a.text < b.text;
}

// Elements already in the index stay, since it is not cleared first. Counts are not summed here:
// three separate elements with one digest give CountOf 1, but 3 if Unique merged them beforehand.
void CShingleSet::ConvertToSet() {
  for (const CShingle& s : list) set.insert(s);
}

int32_t CShingleSet::CountOf(const THash& hash) const {
  // ByHash is transparent, so the bare digest is looked up without building a CShingle.
  const auto it = set.find(hash);
  return it == set.end() ? 0 : it->count;
}

bool isalpha_cp1251(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch >= 192;
}

// Latin small letters come back unchanged, so "Cat" and "cat" remain different words with
// different digests.
unsigned char toupper_cp1251(unsigned char ch) {
  return ch >= 224 ? static_cast<unsigned char>(ch - 32) : ch;
}

unsigned char tolower_cp1251(unsigned char ch) {
  return ch >= 192 && ch <= 223 ? static_cast<unsigned char>(ch + 32) : ch;
}

// Creates and frees a context per call; loops over many shingles keep one Md5Context instead.
THash Md5(std::string_view bytes) { return Md5Context().Digest(bytes); }

void BuildShinglesFromText(std::string_view text, CShingleSet& set, int n) {
  // A shift of 0 would never advance the loop below. With n = 5 and shift 1, seven words give
  // three shingles; with shift 2 they give two, starting at words 0 and 2.
  if (n < 1 || shingle_shift < 1)
    throw core::Exception("shingle length and shift must be at least 1");
  const std::vector<std::string> words = Words(text);
  if (words.size() < static_cast<size_t>(n)) return;
  Md5Context md5;
  const size_t count = static_cast<size_t>(n);
  for (size_t i = 0; i + count <= words.size(); i += static_cast<size_t>(shingle_shift)) {
    CShingle shingle;
    shingle.text = words[i];
    for (size_t j = 1; j < count; ++j) {
      shingle.text.push_back(' ');
      shingle.text += words[i + j];
    }
    shingle.hash = md5.Digest(shingle.text);
    set.list.push_back(std::move(shingle));
    ++set.total;
  }
}

void BuildWordAndPairShingles(std::string_view text, CShingleSet& words, CShingleSet& pairs) {
  if (shingle_shift < 1) throw core::Exception("shingle length and shift must be at least 1");
  std::vector<std::string> tokens = Words(text);
  const size_t shift = static_cast<size_t>(shingle_shift);
  Md5Context md5;
  std::string pair;
  // The pairs must be built before the word loop, which empties the tokens. Three words with shift
  // 1 give two pairs and three words.
  for (size_t i = 0; i + 2 <= tokens.size(); i += shift) {
    pair.assign(tokens[i]).push_back(' ');
    pair += tokens[i + 1];
    CShingle shingle;
    shingle.hash = md5.Digest(pair);
    pairs.list.push_back(std::move(shingle));
    ++pairs.total;
  }
  // The words are not needed after their own shingles: they move into them.
  for (size_t i = 0; i < tokens.size(); i += shift) {
    CShingle shingle;
    // The digest has to be taken before the next statement moves the text away.
    shingle.hash = md5.Digest(tokens[i]);
    shingle.text = std::move(tokens[i]);
    words.list.push_back(std::move(shingle));
    ++words.total;
  }
}

// Stream buffer iterators keep whitespace, so words stay separated as in the source.
void _BuildShingles(std::istream& in, CShingleSet& set, int n) {
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BuildShinglesFromText(text, set, n);
}

bool _BuildShingles(const std::string& fileName, CShingleSet& set, int n) {
  std::string text;
  if (!core::ReadWholeFile(fileName, text)) {
    std::cerr << std::strerror(errno) << "\n";
    return false;
  }
  BuildShinglesFromText(text, set, n);
  return true;
}

bool BuildShingles(const std::string& fileName, CShingleSet& set, int n) {
  CShingleSet fresh;
  const bool ok = _BuildShingles(fileName, fresh, n);
  // Merging within a separate set joins only the repeats of this document. Unique also sums
  // docCount, hence the reset to 1 below. If two documents hold a run three times and once, a
  // later Unique over the learning set gives count 4 and docCount 2.
  Unique(fresh);
  for (CShingle& s : fresh.list) {
    s.docCount = 1;
    set.list.push_back(std::move(s));
  }
  // total grows by all shingles of the document, repeats included, not by the distinct ones.
  set.total += fresh.total;
  return ok;
}

void SortByDigest(CShingleSet& set) {
  std::stable_sort(set.list.begin(), set.list.end(),
                   [](const CShingle& a, const CShingle& b) { return HashLess(a.hash, b.hash); });
}

void Unique(CShingleSet& set) {
  if (set.list.empty()) return;
  SortByDigest(set);
  std::vector<CShingle>& list = set.list;
  // head is the last merged element. For digests A A B the second A is added to the first, B moves
  // to place 1, and the list is cut to two. An empty list has no head, hence the early return.
  // total is left alone.
  size_t head = 0;
  for (size_t i = 1; i < list.size(); ++i) {
    if (HashEqual(list[head].hash, list[i].hash)) {
      list[head].count += list[i].count;
      list[head].docCount += list[i].docCount;
    } else {
      ++head;
      if (head != i) list[head] = std::move(list[i]);
    }
  }
  list.resize(head + 1);
}

void Common(CShingleSet& a, CShingleSet& b, CShingleSet& out) {
  // Matches are only flagged during the walk, because erasing at once would shift the positions it
  // still uses. out receives a's element with a's counts, and b's is dropped. out must be neither
  // a nor b, as the flags are sized to their lists beforehand.
  std::vector<bool> takenA(a.list.size()), takenB(b.list.size());
  ForEachCommon(a, b, [&](size_t i, size_t j) {
    out.list.push_back(a.list[i]);
    takenA[i] = true;
    takenB[j] = true;
  });
  EraseMarked(a.list, takenA);
  EraseMarked(b.list, takenB);
}

int Intersection(CShingleSet& a, CShingleSet& b) {
  int matches = 0;
  std::vector<CShingle> listed;
  ForEachCommon(a, b, [&](size_t i, size_t) {
    ++matches;
    // Matches are copied only when they will be listed; the listing shows a's text and counts,
    // highest count first.
    if (Detailed) listed.push_back(a.list[i]);
  });
  if (Detailed) {
    std::stable_sort(listed.begin(), listed.end(), SortCShingleByCount);
    for (const CShingle& s : listed) {
      std::cout << "\t";
      OutputShingle(std::cout, s);
      std::cout << std::endl;
    }
  }
  return matches;
}

std::ostream& operator<<(std::ostream& out, CShingleSet& set) {
  // Writing reorders the caller's list, so a set whose text order is still needed must not be
  // written first. One record goes out per element whatever its count, and texts and counts are
  // not stored.
  SortByDigest(set);
  for (const CShingle& s : set.list) out << s;
  return out;
}

std::istream& operator>>(std::istream& in, CShingleSet& set) {
  // Only the list is replaced; the index and total keep their old contents, so ConvertToSet is
  // needed before lookups. Elements read have an empty text and counts of 1.
  set.list.clear();
  CShingle shingle;
  while (in >> shingle) set.list.push_back(shingle);
  return in;
}

std::ostream& operator<<(std::ostream& out, const CShingle& shingle) {
  return out.write(reinterpret_cast<const char*>(shingle.hash.data()),
                   static_cast<std::streamsize>(shingle.hash.size()));
}

std::istream& operator>>(std::istream& in, CShingle& shingle) {
  // Reading into a local digest leaves the shingle unchanged when fewer than 16 bytes remain; the
  // failed read also ends the set reader's loop.
  THash hash;
  if (in.read(reinterpret_cast<char*>(hash.data()), static_cast<std::streamsize>(hash.size())))
    shingle.hash = hash;
  return in;
}

bool loadShinglesFromFile(const std::string& path, CShingleSet& set) {
  std::string bytes;
  if (!core::ReadInputFile(path, bytes)) return false;
  std::istringstream records(bytes);
  records >> set;
  // A file of 35 bytes yields two records, and the warning reports the 3 bytes left over.
  if (bytes.size() % kRecordSize != 0)
    std::cerr << "Warning; file \"" << path << "\" ends with an incomplete record of "
              << bytes.size() % kRecordSize << " bytes; ignored.\n";
  return true;
}

bool saveShinglesToFile(const std::string& path, CShingleSet& set) {
  std::ostringstream bytes;
  bytes << set;
  try {
    core::WriteFileAtomic(path, bytes.str());
  } catch (const core::FileError& e) {
    std::cerr << "Error opening file: " << path << " (" << e.what() << ")\n";
    return false;
  }
  return true;
}

bool LoadStopwords(const std::string& path) {
  std::string bytes;
  if (!core::ReadInputFile(path, bytes)) return false;
  std::istringstream in(bytes);
  // The classic locale keeps word splitting independent of the global one, which might class some
  // bytes above 127 as spaces.
  in.imbue(std::locale::classic());
  std::string word;
  while (in >> word) Stopwords.insert(word);
  return true;
}

void OutputShingle(std::ostream& out, const CShingle& shingle) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // The bytes are unsigned, so the shift gives an index from 0 to 15; the high half is written
  // first.
  for (const unsigned char b : shingle.hash) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  out << "[" << hex << "] \"" << shingle.text << "\" " << shingle.count << " " << shingle.docCount;
}

}  // namespace shingles
