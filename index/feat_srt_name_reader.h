// Sequential readers of the builder's sorted feature files:
// TFeatSrtNameReader walks a names file (paged or flat form,
// index/feat_name_format.h) in name order; TFeatSrtNameReaderUnion merges
// several of them through a winner tree and yields each (type, name) once,
// with the smallest id among its duplicates; TFeatSrtIdReader walks a file
// of raw TFeatInfo records (21 bytes, index/records_format.h) each followed
// by its name of FeatStrPos bytes.
//
// A reader owns its file; the union does not own its readers, which must
// outlive it. Each object is used by one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/buff_file_stream.h"
#include "index/records_format.h"

namespace idx {

class TFeatSrtNameReader {
 public:
  explicit TFeatSrtNameReader(const std::string& fn);
  virtual ~TFeatSrtNameReader();
  TFeatSrtNameReader(const TFeatSrtNameReader&) = delete;
  TFeatSrtNameReader& operator=(const TFeatSrtNameReader&) = delete;

  void First();
  void Next();

  int32_t CurrentId() const { return CurrId; }
  const std::string& Name() const { return FName; }
  uint16_t FeatType() const { return FFeatType; }
  bool Eof() const { return FEof; }
  bool Pagging() const { return FPagging; }

 private:
  void NextFlat();
  void NextPaged();
  bool ReadPage();

  std::unique_ptr<core::TBuffFileStream> FS;
  int32_t CurrId = -1;
  std::string FName;
  bool FPagging = false;
  std::string page_;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  uint16_t FFeatType = 0;
  bool FEof = true;
  std::string PrevName;
};

class TFeatSrtNameReaderUnion {
 public:
  // Keeps the non-null entries of the first count of ar. filter_dublicates
  // is accepted for the callers' sake: duplicates are always dropped.
  TFeatSrtNameReaderUnion(const std::vector<TFeatSrtNameReader*>& ar, int32_t count,
                          bool filter_dublicates = true);
  TFeatSrtNameReaderUnion(const TFeatSrtNameReaderUnion&) = delete;
  TFeatSrtNameReaderUnion& operator=(const TFeatSrtNameReaderUnion&) = delete;

  void First();
  void Next();
  // -1, 0 or 1: type, then name, then id of the two readers' items.
  int Compare(int32_t ind1, int32_t ind2) const;
  // Re-enters reader index; returns the overall winner (-1: all at end).
  int32_t SetNewItem(int32_t index);

  int32_t CurrentId() const { return CurrId; }
  const std::string& Name() const { return FName; }
  uint16_t FeatType() const { return FFeatType; }
  bool Eof() const { return FEof; }
  int32_t CurrIndex() const { return FCurrIndex; }

 private:
  bool AtEnd(int32_t i) const { return FArr[static_cast<size_t>(i)]->Eof(); }

  std::vector<TFeatSrtNameReader*> FArr;
  std::vector<int32_t> FSrtArr;       // the tree's levels, one after another
  std::vector<int32_t> level_start_;  // first slot of each level
  std::vector<int32_t> level_size_;
  int32_t CurrId = -1;
  int32_t FCurrIndex = -1;
  std::string FName;
  uint16_t FFeatType = 0;
  bool FEof = true;
};

class TFeatSrtIdReader {
 public:
  explicit TFeatSrtIdReader(const std::string& fn);
  TFeatSrtIdReader(const TFeatSrtIdReader&) = delete;
  TFeatSrtIdReader& operator=(const TFeatSrtIdReader&) = delete;

  void First();
  void Next();
  const TFeatInfo& FI() const { return FFI; }
  const std::string& Name() const { return FName; }
  bool Eof() const { return FEof; }

 private:
  std::unique_ptr<core::TBuffFileStream> FS;
  TFeatInfo FFI;
  std::string FName;
  bool FEof = true;
};

}  // namespace idx
