// Word shingles of Windows-1251 text and the shingle sets the shingles
// library learns from and compares with. A shingle is a run of n consecutive
// words (letters only, Cyrillic upper-cased, stop words dropped) keyed by the
// MD5 digest of its text; a set keeps its shingles in adding order (the
// decision pairs the k-th one-word shingle with the k-th two-word one) plus
// an ordered digest index for lookups.
//
// Learning-set file format: a sequence of 16-byte records, each one raw MD5
// digest, ascending by unsigned bytes; a digest repeats once per element
// that has it (for a learning set: once per document containing it). No
// header, count or separator.
//
// Thread-safety: the process-wide parameters (shingle_length, shingle_shift,
// Stopwords) are set by the tool before any work; sets belong to one caller.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace shingles {

using THash = std::array<unsigned char, 16>;

struct CShingle {
  std::string text;  // the words joined by single spaces; empty when read from a file
  THash hash{};      // MD5 of text
  int32_t count = 1;
  int32_t docCount = 1;

  bool operator<(const CShingle& other) const;
};

bool HashLess(const THash& a, const THash& b);
bool HashEqual(const THash& a, const THash& b);
// Higher count first; equal counts by text, bytewise.
bool SortCShingleByCount(const CShingle& a, const CShingle& b);

// Orders shingles and bare digests alike, so the index answers digest lookups.
struct ByHash {
  using is_transparent = void;
  bool operator()(const CShingle& a, const CShingle& b) const { return HashLess(a.hash, b.hash); }
  bool operator()(const CShingle& a, const THash& b) const { return HashLess(a.hash, b); }
  bool operator()(const THash& a, const CShingle& b) const { return HashLess(a, b.hash); }
};

// Words per shingle in the tool's counting mode, and the step between the
// first words of consecutive shingles; both at least 1.
extern int32_t shingle_length;
extern int32_t shingle_shift;
// Words dropped by the tokeniser, compared bytewise after upper-casing.
extern std::set<std::string> Stopwords;
// The tool's listing switches: Detailed lists matches and every hitting
// window; DetailedAll and UpperCase are accepted and change nothing more.
extern bool Detailed;
extern bool DetailedAll;
extern bool UpperCase;

class CShingleSet {
 public:
  std::vector<CShingle> list;      // adding order; a digest may repeat
  std::set<CShingle, ByHash> set;  // one element per digest; filled by ConvertToSet
  int32_t total = 0;               // shingles the tokeniser added

  // Inserts the list into the index; the first element of each digest stays.
  void ConvertToSet();
  // The count of the index element with x's digest, 0 when there is none.
  int32_t CountOf(const THash& hash) const;
};

// Character classes of the tokeniser: Latin letters and bytes 192-255 are
// letters (Ё and ё, 168 and 184, are not); only 224-255 are upper-cased.
bool isalpha_cp1251(unsigned char ch);
unsigned char toupper_cp1251(unsigned char ch);
unsigned char tolower_cp1251(unsigned char ch);

// MD5 digest of bytes.
THash Md5(std::string_view bytes);

// Appends the n-word shingles of text to set.list and counts them in total.
void BuildShinglesFromText(std::string_view text, CShingleSet& set, int n);
// The one-word shingles of the text into words and the two-word ones into
// pairs, as BuildShinglesFromText gives them, from one pass of the
// tokeniser; the pairs keep their digests only (the decision reads no pair
// text), which saves a third of the memory of a large text.
void BuildWordAndPairShingles(std::string_view text, CShingleSet& words, CShingleSet& pairs);
void _BuildShingles(std::istream& in, CShingleSet& set, int n);
// The same over a file's bytes; an unreadable file writes the system's error
// text to standard error, adds nothing and gives false.
bool _BuildShingles(const std::string& fileName, CShingleSet& set, int n);
// Adds one document to a learning set: its distinct shingles, once each,
// with their count in the document and docCount 1. False when unreadable.
bool BuildShingles(const std::string& fileName, CShingleSet& set, int n);

// Stable sort by digest, then equal digests merged into the first, summing
// count and docCount.
void Unique(CShingleSet& set);
// Stable sort of the list by digest (equal digests keep their order).
void SortByDigest(CShingleSet& set);
// Moves the digests common to a and b (both sorted by digest) into out.
void Common(CShingleSet& a, CShingleSet& b, CShingleSet& out);
// Number of digests common to a and b (both sorted by digest); with Detailed
// the matches are listed on standard output.
int Intersection(CShingleSet& a, CShingleSet& b);

// File format writer (sorts the list) and reader (replaces the list).
std::ostream& operator<<(std::ostream& out, CShingleSet& set);
std::istream& operator>>(std::istream& in, CShingleSet& set);
std::ostream& operator<<(std::ostream& out, const CShingle& shingle);
std::istream& operator>>(std::istream& in, CShingle& shingle);

// "Error opening file: <path>" on standard error and false when the file
// cannot be read; the set is then unchanged. A trailing partial record is
// ignored with a warning.
bool loadShinglesFromFile(const std::string& path, CShingleSet& set);
// Writes the set under a temporary name and renames it into place, so a
// failed write never leaves a short set behind; false with a message on
// standard error when it fails.
bool saveShinglesToFile(const std::string& path, CShingleSet& set);
// Adds the whitespace-separated words of a file to Stopwords unchanged.
bool LoadStopwords(const std::string& path);

// "[<32 hex digits>] "<text>" <count> <docCount>", no line end.
void OutputShingle(std::ostream& out, const CShingle& shingle);

}  // namespace shingles
