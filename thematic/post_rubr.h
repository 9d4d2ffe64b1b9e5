// Post-rubrication rules: TClassVoc, the class vocabulary that turns class
// names into rubric ids, and TPostRubr, one rule set read from a rule file
// of "!IF condition !THEN actions" blocks, applied to the rubric ids and
// ranks that the classification found for one rubricator of a text.
//
// A rule set owns its blocks and its class vocabulary; it never changes
// after loading, so Apply may run on it from one thread at a time with any
// number of lists. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"
#include "core/typed_list.h"

namespace thematic {

class TClassVoc {
 public:
  // Reads the "!CLASS <number> <name>" lines of FileName; raises
  // core::Exception when the file cannot be read.
  explicit TClassVoc(const std::string& FileName);

  // The class number of Name (exact bytes), -1 when it is not declared.
  int32_t GetIdByName(std::string_view Name) const;

  std::vector<std::string> NamesByName;  // ascending byte order
  std::vector<int32_t> IdsByName;        // parallel
};

struct TValue {
  std::string Str;
  int32_t Num = 0;
};

struct TCondition {
  int32_t CondType = -1;  // 1..9, the condition keyword
  std::vector<TValue> Args;
  int32_t Op = -1;  // 0 ==, 1 >, 2 >=, 3 <, 4 <=, 5 <>; -1 without comparison
  TValue Value;
};

struct TConditions {
  int32_t Kind = 0;  // 0 leaf, 1 NOT, 2 AND, 3 OR
  std::unique_ptr<TCondition> Cond;
  std::vector<std::unique_ptr<TConditions>> Children;
  std::string Describe() const;
};

struct TAction {
  int32_t Kind = 0;  // 101..115
  std::vector<TValue> Args;
};

struct TIfThenBlock {
  bool HasAny = false;  // a condition argument is "*": the block runs per class
  std::unique_ptr<TConditions> Conds;
  std::vector<TAction> Actions;
};

// Load code of an action call with fewer arguments than its keyword takes.
inline constexpr int32_t kPostRubrTooFewArgs = 35;

class TPostRubr {
 public:
  // Stores the names and loads; LoadFailed tells whether it failed.
  TPostRubr(std::string RuleFile, std::string DicFile);
  TPostRubr(const TPostRubr&) = delete;
  TPostRubr& operator=(const TPostRubr&) = delete;

  // 0, or the load code: -100 no rule file, -2 no block, -1 another
  // failure, 11..13 block structure, 21..29 conditions, 31..35 actions.
  int32_t Load();
  // -1 for an unknown name, -2 without a class vocabulary.
  int32_t GetClassId(std::string_view Name) const;
  // Runs the rules over the parallel lists in place; 0.
  int32_t Apply(core::TIntegerList& RubricIds, core::TIntegerList& RubricRanks) const;
  static bool CompareValues(int32_t A, int32_t Op, int32_t B);

  std::unique_ptr<TClassVoc> ClassVoc;
  bool LoadFailed = false;
  int32_t LoadCode = 0;
  std::vector<TIfThenBlock> Blocks;
  std::string RuleFile;
  std::string DicFile;

 private:
  struct State;
  int32_t Parse(const std::vector<std::string>& Lines);
  int32_t ParseBlock(const std::vector<std::string>& Lines);
  bool EvalConds(const TConditions& Node, State& S, int32_t CurrentClass) const;
  bool ExecAction(const TAction& Action, State& S, int32_t CurrentClass) const;
};

}  // namespace thematic
