// TStringList: the ordered list of strings with an object slot per line that
// the whole system uses for settings, request parameters and text files.
// Follows the runtime semantics the stored formats rely on: name=value lines
// (the name is the text before the first "="), comma text and delimited text
// with quoting, line text split at CR, LF or CR LF and joined with LineBreak
// ("\n", the platform's line break), a sorted mode with a duplicates policy,
// and one comparison hook (DoCompareText) used for every comparison.
//
// Object slots hold an intptr_t: either a number or a non-owning pointer.
// Not thread-safe; one thread uses a list at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  TStringList() = default;
  virtual ~TStringList() = default;
  TStringList(const TStringList&) = default;
  TStringList& operator=(const TStringList&) = default;

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  // Line access; an index outside 0..Count()-1 raises ListError
  // ("List index (N) out of bounds").
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  void Put(int index, std::string s);
  intptr_t Objects(int index) const;
  void PutObject(int index, intptr_t obj);

  // Adds at the end, or at the sorted place when Sorted(); in sorted mode a
  // duplicate follows Duplicates(): ignored (index of the existing line
  // returned), accepted, or refused with ListError.
  int Add(std::string s);
  int AddObject(std::string s, intptr_t obj);
  void Append(std::string s) { Add(std::move(s)); }
  void AddStrings(const TStringList& other);
  // Insert into a sorted list raises ListError ("Operation not allowed on
  // sorted list").
  void Insert(int index, std::string s);
  void InsertObject(int index, std::string s, intptr_t obj);
  void Delete(int index);
  void Clear();
  // Room for n items in all, for a list about to grow.
  void Reserve(int n) { items_.reserve(static_cast<size_t>(std::max(n, 0))); }
  void Exchange(int i, int j);
  void Move(int from, int to);

  int IndexOf(std::string_view s) const;
  int IndexOfObject(intptr_t obj) const;
  // Binary search in a sorted list: true when found; index receives the
  // place of the (first equal, with dupAccept) line or where it would go.
  bool Find(std::string_view s, int* index) const;
  void Sort();
  // Quick sort with a caller comparison (same algorithm as Sort).
  using CompareFn = int (*)(const TStringList& list, int i, int j);
  void CustomSort(CompareFn compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool on);

  // Name=value access. Names(i) is empty for a line without "=".
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  int IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;
  // An empty value deletes the line, as the runtime does.
  void SetValue(std::string_view name, std::string_view value);
  char NameValueSeparator() const { return name_value_separator_; }
  void SetNameValueSeparator(char c) { name_value_separator_ = c; }

  // Text: every line followed by LineBreak(); setting splits at CR, LF, CR LF.
  std::string Text() const;
  void SetText(std::string_view text);
  const std::string& LineBreak() const { return line_break_; }
  void SetLineBreak(std::string lb) { line_break_ = std::move(lb); }

  // Delimited text with QuoteChar quoting; CommaText is the same with ","
  // and '"' whatever the list's own settings are.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c) { delimiter_ = c; }
  char QuoteChar() const { return quote_char_; }
  void SetQuoteChar(char c) { quote_char_ = c; }
  bool StrictDelimiter() const { return strict_delimiter_; }
  void SetStrictDelimiter(bool on) { strict_delimiter_ = on; }

  // Whole-file text; raises FileError when the file cannot be read/written.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  // The comparison used for sorting, finding and name lookup: byte order of
  // the CP1251 upper-case mapping unless CaseSensitive(), then plain bytes.
  virtual int DoCompareText(std::string_view a, std::string_view b) const;

 protected:
  struct Item {
    std::string str;
    intptr_t obj = 0;
  };
  void CheckIndex(int index) const;
  void QuickSort(int l, int r, CompareFn compare);
  std::vector<Item> items_;

 private:
  static int CompareItems(const TStringList& list, int i, int j);
  std::string GetDelimited(char delimiter, char quote, bool strict) const;
  void SetDelimited(std::string_view text, char delimiter, char quote, bool strict);

  bool sorted_ = false;
  bool case_sensitive_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
  char name_value_separator_ = '=';
  char delimiter_ = ',';
  char quote_char_ = '"';
  bool strict_delimiter_ = false;
  std::string line_break_ = "\n";
};

// Bytes as unsigned, shorter text first on a common prefix: <0, 0, >0.
int CompareBytes(std::string_view a, std::string_view b);

}  // namespace core
