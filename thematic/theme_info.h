// TThemInfo: the thematic analysis of one text (or of a byte range of it),
// run in fixed stages by its constructor: concept statistics (1010), the
// text-connectivity index (1020), thematic nodes (1030), main and local
// themes (1040), pseudo-themes (1045), classification (1050), concept trees
// (1060), annotation (1070), thematic annotation and key words (1080). A
// failing stage sets the code and prints its message; the later stages
// still run. Read-only afterwards.
//
// The sentence co-occurrence counts are kept sparse: a text with tens of
// thousands of distinct concepts must not need a Count x Count matrix.
// Not thread-safe; holds pointers to the text's objects, which outlive it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/string_list.h"

namespace thematic {

class TConcepts;
class TIniParam;
class TLemEntrys;
class TQuorvyVocs;

// Messages of the stages, CP1251.
extern const char kTextRelError[];
extern const char kNodesError[];
extern const char kThemesError[];
extern const char kPseudoThemesError[];

struct TConcItem {
  int32_t Freq = 0;
  int32_t State = 0;  // 0 free, 1 node, 2 attached
  int32_t NodeRefs = 0;
  bool Absent = true;
  std::vector<int32_t> TextRelIds;  // ascending
  std::vector<int32_t> TextRelIdx;
  std::vector<int32_t> TextRelCnt;
  std::vector<int32_t> Nodes;
  std::vector<int32_t> RelIds;  // ascending
  std::vector<int32_t> RelKinds;
  std::vector<std::string> RelMarks;
  double Weight = 0;
  std::vector<int32_t> Links;  // ascending
  std::vector<int32_t> LinkWeights;
  int32_t FirstSent = -1;
  double Mju = 0;
  int32_t Rank = 0;
};

struct TConcInfo {
  std::vector<TConcItem> Items;
  std::unordered_map<uint64_t, int32_t> SentRel;  // (a << 32 | b) -> count, non-zero cells only
  int32_t Count = 0;
  int32_t MaxFreq = 0;
  int32_t MaxLinkWeight = 1;
  double AvgFreq = 0;
  std::vector<int32_t> OccIds, OccSents, OccIdx;
};

struct TThemes {
  std::set<int32_t> Nodes, AllNodes, MainNodes, LocalNodes;
  std::vector<std::vector<int32_t>> MainThemes, LocalThemes, PseudoThemes;
  std::vector<int32_t> OtherConcepts;
  int32_t TotalFreq = 0;
  int32_t WeightedCount = 0;
};

namespace them {

struct TConjunct {
  int32_t RubricId = 0;
  double Mju = 0;
  std::vector<int32_t> ConceptIds;  // ascending
  int32_t Count = 0;
};

struct TDisjunct {
  std::vector<TConjunct> Conjuncts;
  int32_t Count = 0;
  double Weight = 0;
};

struct TRubric {
  int32_t Id = 0;
  std::string Name;
  int32_t Rank = 0;
  std::vector<TDisjunct> Disjuncts;
  int32_t Count = 0;
};

struct TRubricator {
  int32_t Id = 0;
  std::string Name;
  std::string EngName;
  std::vector<TRubric> Rubrics;  // best first
  int32_t Count = 0;
};

}  // namespace them

struct TRubricators {
  std::vector<them::TRubricator> Items;
  int32_t Count = 0;
  std::vector<std::string> Log;
};

extern const char kRubricsError[];
extern const char kTreesError[];
extern const char kAnnotationError[];
extern const char kThematicAnnotationError[];

// One concept tree: a thesaurus concept and the concepts of the text that
// relate to it, each with its relation code (character code of the
// relation's second character x 10 + its first digit; 0 for the root
// itself).
struct TConceptTree {
  int32_t Id = 0;
  std::map<int32_t, int32_t> Members;  // concept id -> relation code, ascending
};

// The contributions of a tree's members: highest and sum of the direct
// ones, highest and sum of the indirect ones.
struct TTreeWeights {
  int32_t Dmax = 0, Dsum = 0, Imax = 0, Isum = 0;
  // Adds a member of rank Rank related by Value (kind digit, then "0" for
  // a direct relation); kinds other than 1, 2, 5, 6 add nothing.
  void Add(int32_t Rank, std::string_view Value);
};

// The rank of a tree (0..95) from its weights and the rank of its root
// (Own, 0 outside the text); 0 when the root makes no tree.
int32_t TreeRank(const TTreeWeights& W, int32_t Own, bool InText);

// The sentences chosen for the annotation, ascending.
struct TAnnotation {
  std::vector<int32_t> Sents;
  int32_t Count = 0;
};

// One row of the thematic annotation.
struct TAnnotLevels {
  int32_t Level = 0;                // 1..4, strength against the first row
  std::vector<int32_t> LinkLevels;  // 0..3 for each earlier row
  std::vector<int32_t> Concepts;    // concept indexes: the head, then its members
};

struct TThematicAnnotation {
  std::vector<TAnnotLevels> Items;  // at most 7
  int32_t Count = 0;
};

class TThemInfo {
 public:
  TThemInfo(const TLemEntrys& LemEntrys, const TConcepts& Concepts, int32_t BegPos, int32_t EndPos,
            const TIniParam& IniParam, TQuorvyVocs& Vocs, int32_t& Code);

  int32_t SentRelOf(int32_t A, int32_t B) const;
  // (Re)computes every concept's Mju and Rank from its Weight and Freq; the
  // first step of the classification.
  void ConceptRelevance();
  int32_t TextRelOf(int32_t A, int32_t B) const;

  TConcInfo FConcInfo;
  TThemes FThemes;
  TRubricators FRubricators;
  std::vector<TConceptTree> FTrees;  // ascending root ids
  std::vector<int32_t> FTreeRanks;   // parallel to FTrees
  std::vector<int32_t> FTreeInText;  // 1 when the root is a concept of the text
  TAnnotation FAnnotation;
  TThematicAnnotation FThematicAnnotation;
  core::TStringList FKeyWords;       // sorted
  std::vector<int32_t> FKeyWordIds;  // concept id of each key word

  // The last stages, public so that they can be run again on fields set by
  // hand.
  void MakeTrees(TQuorvyVocs& Vocs);
  void MakeAnnotation();
  void MakeThematicAnnotation();
  void MakeKeyWords();

  // Stage codes that raise on purpose, for the tests of the stage guard.
  static std::set<int32_t>& TEST_FailStages();

 private:
  void Statistics(int32_t BegPos, int32_t EndPos);
  void TextConnectivity();
  void MakeNodes();
  void TryNode(int32_t z);
  void MakeThemes();
  void MakePseudoThemes();
  void MakeRubrics(TQuorvyVocs& Vocs);

  const TLemEntrys& FLemEntrys;
  const TConcepts& FConcepts;
  const TIniParam& FIniParam;
};

}  // namespace thematic
