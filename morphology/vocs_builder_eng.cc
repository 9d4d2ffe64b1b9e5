// The English half of VocsBuilder: lemmas collect their forms from two lists
// of word forms and from an ending table applied to lexicon words; each
// lemma's set of forms per part of speech becomes a paradigm.
#include <algorithm>
#include <fstream>
#include <iostream>

#include "morphology/dag_converter.h"
#include "morphology/direct_acyclic_graph.h"
#include "morphology/internal/vocs_builder_text.h"
#include "morphology/vocs_builder.h"

namespace morphology {

// Defined in vocs_builder.cc and declared here because the class header does not offer it. The two
// signatures must stay the same or linking fails.
void MakeBuildFolders(const std::string& folder);

namespace {

using internal::IsBlank;
using internal::Reversed;

bool StartsWithLetter(const std::string& code, char letter) {
  // Folds ASCII letters only: 'A' to 'Z' lie 32 below 'a' to 'z'. Other bytes are compared
  // unchanged, and an empty code matches no letter.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return !code.empty() && lower(code[0]) == lower(letter);
}

// Splits "head%a b%c d..." into the head and its (a, b) groups.
void SplitGroups(const std::string& line, std::string* head,
                 std::vector<std::pair<std::string, std::string>>* groups) {
  groups->clear();
  // Without a '%' the position is npos, so substr takes the whole line as head and the loop below
  // adds no group.
  size_t percent = line.find('%');
  *head = line.substr(0, percent);
  while (!head->empty() && IsBlank(head->back())) head->pop_back();
  while (percent != std::string::npos) {
    const size_t next = line.find('%', percent + 1);
    std::string group =
        line.substr(percent + 1, next == std::string::npos ? next : next - percent - 1);
    while (!group.empty() && IsBlank(group.back())) group.pop_back();
    // The split is at the first space and the rest stays in the second part. "ab%c d e%f" gives
    // the head "ab" and the groups ("c", "d e") and ("f", "").
    const size_t space = group.find(' ');
    if (space == std::string::npos) {
      groups->emplace_back(group, "");
    } else {
      groups->emplace_back(group.substr(0, space), group.substr(space + 1));
    }
    percent = next;
  }
}

}  // namespace

bool VocsBuilder::loadEngVocType1FromTextFile(
    const std::string& path, std::list<std::pair<std::string, SMorphInfo>>& result) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error opening file: " << path << "\n";
    return false;
  }
  std::string line, form;
  std::vector<std::pair<std::string, std::string>> groups;
  while (std::getline(in, line)) {
    // getline removes just the '\n', so the '\r' of a two-byte line end is taken off here before
    // the line is split.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    SplitGroups(line, &form, &groups);
    for (const auto& [normal, code] : groups) {
      // root is the length of the part kept from the form. For "cities" and "city" with a root of
      // 3, the reading cuts 3 characters ("ies") and appends "y". The root must not exceed either
      // word, as substr would throw.
      const unsigned root = rootLength(form, normal);
      SMorphInfo mi;
      mi.cutLength = static_cast<uint8_t>(form.size() - root);
      mi.tail = static_cast<uint16_t>(
          vocs_.getEncode(normal.substr(root), vocs_.engTailEncode, vocs_.engTailDecode));
      mi.deftong = static_cast<uint16_t>(
          vocs_.getEncode(code, vocs_.engDeftongEncode, vocs_.engDeftongDecode));
      mi.paradigm = 0;
      mi.mark = '+';
      // A form with several groups gives one pair for each, so the same form can appear repeatedly
      // in the result.
      result.emplace_back(form, mi);
    }
  }
  return true;
}

bool VocsBuilder::loadEngVocType2FromTextFile(
    const std::string& path, std::list<std::pair<std::string, std::string>>& result) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error opening file: " << path << "\n";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !IsBlank(line[j])) ++j;
    if (j == i) continue;
    // The first character of the first token is the part-of-speech letter and the rest is the
    // word: "Nbook" gives 'N' and "book".
    const char letter = line[i];
    const std::string word = line.substr(i + 1, j - i - 1);
    while (j < line.size() && IsBlank(line[j])) ++j;
    size_t k = j;
    while (k < line.size() && !IsBlank(line[k])) ++k;
    std::string code;
    // Each character of the second token is paired with the letter, so "Nbook xy" gets the code
    // "NxNy". Without a second token the code is the letter and 'a', here "Na".
    if (k == j) {
      code = {letter, 'a'};
    } else {
      for (size_t c = j; c < k; ++c) code += {letter, line[c]};
    }
    result.emplace_back(word, code);
  }
  return true;
}

bool VocsBuilder::buildEngVocs(const std::string& folder, bool debug) {
  const std::string src = folder + "/src/eng/";
  const std::string test = folder + "/src/test/";
  const std::string eng = folder + "/eng/";
  auto code = [this](const std::string& s) {
    return static_cast<uint16_t>(
        vocs_.getEncode(s, vocs_.engDeftongEncode, vocs_.engDeftongDecode));
  };
  auto tail = [this](const std::string& s) {
    return static_cast<uint16_t>(vocs_.getEncode(s, vocs_.engTailEncode, vocs_.engTailDecode));
  };

  std::cout << "processing eng tails ...\n";
  {
    std::ifstream in(src + "ENGDIC3X.FLX", std::ios::binary);
    if (!in) {
      std::cerr << "Error opening file: " << src << "ENGDIC3X.FLX\n";
      return false;
    }
    // The word lists are needed as much as the ending table: without one the
    // dictionary would silently lose a whole class of forms.
    bool complete = true;
    // All lists are probed before anything is created, and the loop goes on after a failure so
    // that each missing list is reported in one run.
    for (const char* name : {"ENGDIC1F.FRQ", "ENGDIC2E.EXC", "ENG1NOU.lex", "ENG2ADJ.lex",
                             "ENG3VER.lex", "ENG4ADV.LEX"}) {
      std::ifstream probe(src + name, std::ios::binary);
      if (!probe) {
        std::cerr << "Error opening file: " << src << name << "\n";
        complete = false;
      }
    }
    if (!complete) return false;
    MakeBuildFolders(folder);
    CDirectAcyclicGraphConverter converter;
    std::string line, normalEnding;
    std::vector<std::pair<std::string, std::string>> groups;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      SplitGroups(line, &normalEnding, &groups);
      // The group is copied because ending is changed below. A "#" in the table stands for an
      // empty ending, which cuts nothing.
      for (auto [ending, grammar] : groups) {
        if (ending == "#") ending.clear();
        SMorphInfo mi;
        mi.deftong = code(grammar);
        // The entries lead from lemma to form: the group holds the lemma's ending and the head of
        // the line is what replaces it. The head "ies" with the group "y N" gives the key "y", cut
        // 1 and tail "ies", which turns "city" into "cities".
        mi.tail = tail(normalEnding);
        mi.paradigm = 0;
        mi.cutLength = static_cast<uint8_t>(ending.size());
        mi.mark = '+';
        (void)converter.insertToPrefixTree({Reversed(ending), mi});
      }
    }
    converter.convertPrefixTreeToGraph();
    // Needed with or without debug, since the next step loads this automaton from the file.
    converter.saveToBinaryFile(test + "eng_tails.bin");
  }

  std::cout << "processing eng big voc ...\n";
  CDirectAcyclicGraph tails;
  tails.loadFromBinaryFile(test + "eng_tails.bin");
  if (debug) tails.saveToTextFile(test + "eng_tails.txt");
  const uint16_t emptyTail = tail("");
  std::ofstream big(test + "eng_big.txt", std::ios::binary | std::ios::trunc);
  if (!big) std::cerr << "Error occurred opening file: " << test << "eng_big.txt\n";

  std::set<std::string> regularForms, exceptionForms, lemmas;
  std::map<std::string, std::list<SMorphInfo>> regular, exceptions;
  auto collect = [&](const std::string& path, std::set<std::string>& forms,
                     std::map<std::string, std::list<SMorphInfo>>& lists) {
    std::list<std::pair<std::string, SMorphInfo>> pairs;
    loadEngVocType1FromTextFile(path, pairs);
    for (auto& [form, mi] : pairs) {
      forms.insert(form);
      // The list's reading leads from form to lemma, while paradigms store the way from lemma to
      // form, so it is turned round. "cities" with cut 3 and tail "y" becomes cut 1 and tail "ies"
      // for the lemma "city".
      const std::string lemma = vocs_.getEngNormForm(form, mi);
      SMorphInfo turned = mi;
      turned.cutLength = static_cast<uint8_t>(vocs_.getEngTailDecode(mi.tail).size());
      turned.tail = tail(form.substr(form.size() - std::min<size_t>(mi.cutLength, form.size())));
      lemmas.insert(lemma);
      lists[lemma].push_back(turned);
    }
  };
  collect(src + "ENGDIC1F.FRQ", regularForms, regular);
  collect(src + "ENGDIC2E.EXC", exceptionForms, exceptions);

  const char letters[] = {'N', 'A', 'V', 'R'};
  const char* files[] = {"ENG1NOU.lex", "ENG2ADJ.lex", "ENG3VER.lex", "ENG4ADV.LEX"};
  std::map<std::string, std::string> lexicons[4];
  for (int i = 0; i < 4; ++i) {
    std::list<std::pair<std::string, std::string>> pairs;
    loadEngVocType2FromTextFile(src + files[i], pairs);
    for (auto& [word, grammar] : pairs) {
      // Lexicon words join the lemmas from the two form lists, so a word found in a lexicon alone
      // still gets its forms.
      lemmas.insert(word);
      lexicons[i].emplace(word, grammar);  // the first line of a word wins
    }
  }

  // Takes a lemma-to-form entry q and writes the form with the opposite reading, which leads back
  // to the lemma. For "city" with cut 1 and tail "ies" it writes "cities" with cut 3 and tail "y".
  // The paradigm must be registered first, because its id is part of the reading.
  auto write = [&](const std::string& lemma, const SMorphInfo& q, int id) {
    SMorphInfo back = q;
    back.paradigm = static_cast<uint16_t>(id);
    back.cutLength = static_cast<uint8_t>(vocs_.getEngTailDecode(q.tail).size());
    back.tail = tail(lemma.substr(lemma.size() - std::min<size_t>(q.cutLength, lemma.size())));
    back.mark = '+';
    back.classLetter = 0;
    big << vocs_.getEngNormForm(lemma, q) << ' ' << back << '\n';
  };
  // The set gives the lemmas in sorted order, so the paradigm ids do not depend on the order of
  // lines across the lists.
  for (const std::string& lemma : lemmas) {
    std::set<SMorphInfo> sets[4];
    // operator[] makes an empty list for a lemma without regular forms. Being a reference, it lets
    // the loop below take readings out, and what is left after four rounds has a code beginning
    // with none of the four letters.
    std::list<SMorphInfo>& reg = regular[lemma];
    const auto excIt = exceptions.find(lemma);
    for (int i = 0; i < 4; ++i) {
      const char p = letters[i];
      std::vector<SMorphInfo> r1, r2, r3;
      for (auto it = reg.begin(); it != reg.end();) {
        if (StartsWithLetter(vocs_.getEngDeftongDecode(it->deftong), p)) {
          r1.push_back(*it);
          // erase returns the next position, so the iterator stays valid without a separate step.
          it = reg.erase(it);
        } else {
          ++it;
        }
      }
      if (excIt != exceptions.end()) {
        for (const SMorphInfo& mi : excIt->second) {
          if (StartsWithLetter(vocs_.getEngDeftongDecode(mi.deftong), p)) r2.push_back(mi);
        }
      }
      const auto lex = lexicons[i].find(lemma);
      if (lex != lexicons[i].end()) {
        const std::string& g = lex->second;
        // Lemma and table keys are both reversed, so this finds the endings that the lemma closes
        // with. Those whose grammar begins with the letter of the lexicon code are kept.
        for (const auto& [mi, length] : tails.findAllPartialMatch(Reversed(lemma))) {
          const std::string grammar = vocs_.getEngDeftongDecode(mi.deftong);
          if (!grammar.empty() && !g.empty() && StartsWithLetter(grammar, g[0])) r3.push_back(mi);
        }
        // The lemma counts as a form of itself: cutting 0 and appending nothing leaves it
        // unchanged.
        SMorphInfo base;
        base.deftong = code(g);
        base.tail = emptyTail;
        base.cutLength = 0;
        base.paradigm = 0;
        base.mark = '+';
        r3.push_back(base);
      }
      sets[i].insert(r3.begin(), r3.end());
      sets[i].insert(r2.begin(), r2.end());
      sets[i].insert(r1.begin(), r1.end());
      // The paradigm holds the forms from all three sources, even those not written below. A part
      // of speech without forms registers the empty set and writes nothing.
      const int id = registerParadigm(sets[i], vocs_.engParadigms);
      for (const SMorphInfo& q : r1) write(lemma, q, id);
      // Regular forms take precedence over exceptions, and both over forms made from the ending
      // table. The test looks at the forms of the whole list, not just this lemma's, so a form
      // listed for another lemma is held back here too.
      for (const SMorphInfo& q : r2) {
        if (regularForms.count(vocs_.getEngNormForm(lemma, q)) == 0) write(lemma, q, id);
      }
      for (const SMorphInfo& q : r3) {
        const std::string form = vocs_.getEngNormForm(lemma, q);
        if (regularForms.count(form) == 0 && exceptionForms.count(form) == 0) write(lemma, q, id);
      }
    }
    // Readings that fit no part of speech get a paradigm made of the four sets and themselves.
    if (!reg.empty()) {
      std::set<SMorphInfo> all;
      for (const auto& s : sets) all.insert(s.begin(), s.end());
      all.insert(reg.begin(), reg.end());
      const int id = registerParadigm(all, vocs_.engParadigms);
      for (const SMorphInfo& q : reg) write(lemma, q, id);
    }
  }
  // Closing flushes the buffered lines. The file is read again below, and without this its end
  // could be absent from the automaton.
  big.close();

  // Saved after the loop, because write and the collecting steps encode further endings and codes
  // up to that point.
  saveDecode(eng + "deftong_decode.txt", vocs_.engDeftongDecode);
  saveDecode(eng + "tail_decode.txt", vocs_.engTailDecode);
  saveParadigmsToBinaryFile(eng + "paradigms.bin", vocs_.engParadigms);
  if (debug) saveParadigmsToTextFile(test + "eng_paradigms.txt", vocs_.engParadigms);

  CDirectAcyclicGraphConverter converter;
  converter.loadPrefixTreeFromFile(test + "eng_big.txt", false);
  Finish(converter, eng + "big.bin", debug, test + "eng_big_after_loading.txt",
         test + "eng_big_after_convertation.txt", test + "eng_big_after_binarization.txt");
  return true;
}

}  // namespace morphology
