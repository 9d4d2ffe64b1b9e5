// TNUT: a set of entry lists, every "*.lss" file of one folder loaded into a
// lexical-entry dictionary of its own (entry text before the first "@",
// info string after it; the list's row number is the entry type), matched
// together against the morphology (PLM) annotation of a text. One
// tab-separated hit line per hit and info string, ordered by the hit's
// first annotation line.
//
// Filled once by the constructor, then only read; the dictionaries write
// while they match, so one set serves one caller at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/string_list_n.h"

namespace core {
class TPLMFile;
class TStringList;
}  // namespace core

namespace dictionaries {
class TLEDic;
}

namespace pipeline {

class TNUT {
 public:
  // Loads every list of DicPath; a missing folder gives an empty set. A
  // list that cannot be loaded raises.
  explicit TNUT(const std::string& DicPath);
  ~TNUT();
  TNUT(const TNUT&) = delete;
  TNUT& operator=(const TNUT&) = delete;

  // List names (file names without extension) in loading order.
  const core::TStringListN& DicNames() const { return DicNames_; }

  // Appends the hit lines of all lists over annotation P to ResSL.
  void ProcPLMFile(core::TPLMFile& P, core::TStringList& ResSL);
  // The same over a PLM text.
  void ProcPLMFile(const std::string& PLM, core::TStringList& ResSL);

  // A decimal number with "," or "." as its mark; Def when unreadable.
  static double StrToFloatDef2(const std::string& Str, double Def);

 private:
  core::TStringListN DicNames_;
  std::vector<std::unique_ptr<dictionaries::TLEDic>> Dics_;
};

}  // namespace pipeline
