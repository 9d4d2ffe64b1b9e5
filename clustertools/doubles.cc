/*
 * Groups near-duplicate documents, keeps the groups in a text file between runs and picks their
 * main documents. Two maps must change together: groups holds the blocks under their key, and
 * doc_groups leads from a member back to that key. Loaded groups can be thinned by
 * ClearOutOfRange; similar pairs then go through AddPair, which orients them and hands them to
 * Link. ChooseMains belongs after the last pair, and FillDecode before SaveToFile, which takes
 * document names from decode.
 */
#include "clustertools/doubles.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "clustertools/tool_error.h"
#include "clustertools/tool_ini.h"
#include "clustertools/tool_units.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/number_text.h"

namespace clustertools::quentor {

namespace {

// Sections in file order: (name, variant, kind).
struct SSection {
  const char* name;
  int variant;
  int kind;
};
// LoadFromFile looks for the sections in this order and does not go back, so the table and the
// saved file must agree on it.
constexpr SSection kSections[] = {
    {"one_source", TDoubles::kCombined, TDoubles::kSame},
    {"tone_source", TDoubles::kThreshold, TDoubles::kSame},
    {"sone_source", TDoubles::kSource, TDoubles::kSame},
    {"different_source", TDoubles::kCombined, TDoubles::kDifferent},
    {"tdifferent_source", TDoubles::kThreshold, TDoubles::kDifferent},
    {"sdifferent_source", TDoubles::kSource, TDoubles::kDifferent},
};

// Two documents without a source count as different sources, not as the same one.
bool SameSource(const TDoc& a, const TDoc& b) { return !a.source.empty() && a.source == b.source; }

std::vector<std::string> Tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

// Text that is no number, a negative number or one above the 32-bit range becomes 0 instead of an
// error.
uint32_t IdOr0(const std::string& text) {
  const auto v = ParseToolInteger(text);
  return v && *v >= 0 && *v <= UINT32_MAX ? static_cast<uint32_t>(*v) : 0;
}

}  // namespace

std::string TDoubles::DocRealId(uint32_t id) const {
  const auto it = files.docs.find(id);
  return it == files.docs.end() ? "???" : it->second.doc_id;
}

// Looks in decode and not in the files table, so a name read from the duplicates file still
// resolves after its document has left the table.
std::string TDoubles::RealId(uint32_t id) const {
  const auto it = decode.find(id);
  return it == decode.end() ? "???" : it->second;
}

void TDoubles::LoadFromFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    std::cout << "Warning; file not exists: " << path << "\n";
    return;
  }
  std::cout << "Loading file: " << path << "\n";
  // Cleared only after the existence check, so a missing file leaves the groups as they were.
  // decode is not cleared, and a name it already holds wins over the one in the file.
  for (auto& v : doc_groups)
    for (auto& m : v) m.clear();
  for (auto& v : groups)
    for (auto& m : v) m.clear();
  const std::vector<std::string> lines = TextLines(ReadWholeFile(path));
  size_t k = 0;
  auto fail = [&](const std::string& why) {
    return ConvertError(path + ", line " + std::to_string(k + 1) + ": " + why);
  };
  for (const SSection& section : kSections) {
    const std::string open = "<" + std::string(section.name) + ">";
    const std::string close = "</" + std::string(section.name) + ">";
    while (k < lines.size() && lines[k] != open) ++k;
    if (k >= lines.size()) break;
    ++k;
    auto& members = doc_groups[section.variant][section.kind];
    auto& blocks = groups[section.variant][section.kind];
    while (k < lines.size() && lines[k] != close) {
      while (k < lines.size() && lines[k].find("<item") == std::string::npos) ++k;
      if (k >= lines.size()) throw fail("the section " + open + " has no end");
      const std::string& item = lines[k];
      // "<item id=" + quote + key + quote + ">": the key after the 10th byte.
      if (item.size() < 13) throw fail("'" + item + "' is not an item line");
      // Ten bytes stand before the key and two after it: an item line with key 57 is 14 bytes
      // long, so 14 - 12 = 2 bytes are taken.
      const uint32_t key = StrToToolUnsigned(item.substr(10, item.size() - 12));
      TDoubleBlock block;
      block.main_id = key;
      for (++k; k < lines.size() && lines[k] != "</item>"; ++k) {
        std::string line = lines[k];
        bool isMain = false;
        // The main member's line ends in a blank and "!". Both bytes are cut before the split, so
        // "12 0.9 !" is read as "12 0.9".
        if (!line.empty() && line.back() == '!') {
          line.resize(line.size() >= 2 ? line.size() - 2 : 0);
          isMain = true;
        }
        const std::vector<std::string> t = Tokens(line);
        const uint32_t member = t.empty() ? 0 : IdOr0(t[0]);
        const double similarity = StrToToolDecimal(t.size() > 1 ? t[1] : "");
        members.emplace(member, key);
        block.docs.emplace(member, similarity);
        if (isMain) block.main_id = member;
      }
      if (k < lines.size()) ++k;  // "</item>"
      blocks.emplace(key, std::move(block));
    }
    if (k < lines.size()) ++k;  // the closing line
  }
  while (k < lines.size() && lines[k] != "<decode>") ++k;
  // The first step passes the "<decode>" line. If that line was not found, k is already at the end
  // and the loop does not run.
  for (++k; k < lines.size() && lines[k] != "</decode>"; ++k) {
    const std::vector<std::string> t = Tokens(lines[k]);
    if (t.empty()) continue;
    decode.emplace(IdOr0(t[0]), t.size() > 1 ? t[1] : std::string());
  }
}

void TDoubles::SaveToFile(const std::string& path) const {
  std::cout << "Saving doubles: " << path << "\n";
  std::string out;
  auto line = [&](const std::string& text) { out += text + "\r\n"; };
  for (const SSection& section : kSections) {
    line("<" + std::string(section.name) + ">");
    for (const auto& [key, block] : groups[section.variant][section.kind]) {
      line("<item id=\"" + std::to_string(key) + "\">");
      // The mark is written only when the main is one of the members. If main_id is the key and no
      // member has that id, no line is marked, and LoadFromFile falls back to the key.
      for (const auto& [member, similarity] : block.docs)
        line(std::to_string(member) + " " + core::FloatToStr(similarity) +
             (member == block.main_id ? " !" : ""));
      line("</item>");
    }
    line("</" + std::string(section.name) + ">");
  }
  line("<decode>");
  for (const auto& [id, real] : decode) line(std::to_string(id) + " " + real);
  line("</decode>");
  for (const auto& [name, kind] :
       {std::pair{"one_source_realid", kSame}, std::pair{"different_source_realid", kDifferent}}) {
    line("<" + std::string(name) + ">");
    for (const auto& [key, block] : groups[kCombined][kind]) {
      line("<item id=\"" + RealId(key) + "\">");
      for (const auto& [member, similarity] : block.docs) line(RealId(member));
      line("</item>");
    }
    line("</" + std::string(name) + ">");
  }
  MakeFolderFor(path);
  try {
    core::WriteFileAtomic(path, out);
  } catch (const std::exception& e) {
    throw FileError(e.what());
  }
}

void TDoubles::ClearOutOfRange(uint32_t delta) {
  std::cout << "Clearing doubles ...\n";
  const uint32_t lo = files.docs.empty() ? 0 : files.docs.begin()->first;
  const uint32_t hi = files.docs.empty() ? 0 : files.docs.rbegin()->first;
  // With documents 100 to 200 and a delta of 10, ids 90 to 210 are inside, while 89 and 211 are
  // outside.
  auto outside = [&](uint32_t d) { return d + delta < lo || hi + delta < d; };
  for (const auto& [variant, kind] :
       {std::pair{kCombined, kSame}, std::pair{kSource, kSame}, std::pair{kThreshold, kSame},
        std::pair{kCombined, kDifferent}, std::pair{kSource, kDifferent},
        std::pair{kThreshold, kDifferent}}) {
    auto& blocks = groups[variant][kind];
    for (auto it = blocks.begin(); it != blocks.end();) {
      // One id inside the range, be it the key or a member, is enough to keep the whole group.
      bool all = outside(it->first);
      for (const auto& [member, s] : it->second.docs) all = all && outside(member);
      if (!all) {
        ++it;
        continue;
      }
      // The members must leave doc_groups too, or Link would go on refusing them as already
      // grouped. This comes before the erase because the loop reads the block.
      for (const auto& [member, s] : it->second.docs) doc_groups[variant][kind].erase(member);
      it = blocks.erase(it);
    }
  }
  std::cout << "Complete.\n";
}

bool TDoubles::Link(int variant, int kind, uint32_t main, uint32_t member, double similarity) {
  auto& members = doc_groups[variant][kind];
  auto& blocks = groups[variant][kind];
  // The first link wins: a member already grouped keeps its group and its similarity.
  if (members.contains(member)) return false;
  const auto mainGroup = members.find(main);
  // Groups stay flat. If the main is itself a member, the new member joins the main's group: with
  // 5 in group 2, linking 9 to 5 puts 9 into group 2.
  const uint32_t g = mainGroup != members.end() ? mainGroup->second : main;
  if (g == member) return true;  // the main is already in the member's own group
  members[member] = g;
  auto [block, created] = blocks.try_emplace(g);
  if (created) block->second.main_id = g;
  block->second.docs.emplace(member, similarity);
  // A member that headed a group brings its documents along, so that no key is also a member
  // elsewhere. If 9 heads 11 and is linked to 2, group 2 receives 9 and 11, both point to 2, and
  // block 9 is erased.
  const auto old = blocks.find(member);
  if (old != blocks.end()) {
    const TDoubleBlock moved = old->second;
    for (const auto& [d, s] : moved.docs) {
      blocks[g].docs.emplace(d, s);
      members[d] = g;
    }
    blocks.erase(member);
  }
  return true;
}

// Looks under the document number for the first link that lists the source. The result tells
// whether such a link exists, not whether it was changed.
bool TDoubles::UpdateReflink(const std::string& source, uint32_t number, uint32_t origid,
                             double weight) {
  const auto it = reflinks.links.find(number);
  if (it == reflinks.links.end()) return false;
  for (TReflinkBlock& link : it->second) {
    const auto matched = link.sources.find(source);
    if (matched == link.sources.end()) continue;
    // Only a higher weight rewrites the link. It then keeps just the matched source, so a later
    // pair with another source no longer matches this link, however similar it is.
    if (link.weight < weight) {
      const std::pair<std::string, int32_t> only = *matched;
      link.sources = {only};
      link.origid = static_cast<int32_t>(origid);
      link.weight = weight;
    }
    return true;
  }
  return false;
}

bool TDoubles::AddPair(const TDoc& u, const TDoc& v, double similarity, double threshold,
                       double sourceThreshold, bool& vIsDouble) {
  vIsDouble = false;
  bool keepU = true;
  const bool byThreshold = similarity >= threshold;
  const bool bySource = similarity >= sourceThreshold;
  if (!byThreshold && !bySource) return true;
  const bool same = SameSource(u, v);
  using TPair = std::pair<uint32_t, uint32_t>;  // (main, member)
  std::optional<TPair> sourcePair, thresholdPair, combined;
  // The document whose source is named in the other's reference link becomes the main.
  // UpdateReflink runs before the full-text test, so the link is updated even when the other
  // document is full-text and cannot be made a member here.
  if (bySource && !same) {
    if (UpdateReflink(core::AnsiUpperCaseN(u.source), DocumentNumber(v), DocumentNumber(u),
                      similarity) &&
        !v.fulltext)
      sourcePair = TPair{u.id, v.id};
    else if (UpdateReflink(core::AnsiUpperCaseN(v.source), DocumentNumber(u), DocumentNumber(v),
                           similarity) &&
             !u.fulltext)
      sourcePair = TPair{v.id, u.id};
    combined = sourcePair;
  }
  if (byThreshold) {
    if (same) {
      // Within one source, full text decides first, then the higher rank, then the earlier date.
      // Equal dates leave u as the main.
      bool uMain;
      if (u.fulltext != v.fulltext)
        uMain = u.fulltext;
      else if (u.rank != v.rank)
        uMain = u.rank > v.rank;
      else
        uMain = !(u.date > v.date);
      thresholdPair = uMain ? TPair{u.id, v.id} : TPair{v.id, u.id};
      combined = thresholdPair;
    } else if (!v.fulltext && (u.fulltext || u.rank > v.rank)) {
      // Across sources, a full-text document is not made a member. Full text against none, or a
      // higher rank, also overrides the reference link's choice for the combined group.
      thresholdPair = combined = TPair{u.id, v.id};
    } else if (!u.fulltext && (v.fulltext || v.rank > u.rank)) {
      thresholdPair = combined = TPair{v.id, u.id};
    } else if (!v.fulltext && !(u.date > v.date)) {
      // Here neither document is full-text and the ranks are equal, so the date decides, with a
      // tie going to u. That is the weaker ground, so an existing source pair keeps the combined
      // group. Two full-text documents reach no branch and get no threshold pair.
      thresholdPair = TPair{u.id, v.id};
      if (!sourcePair) combined = thresholdPair;
    } else if (!u.fulltext && !(u.date < v.date)) {
      thresholdPair = TPair{v.id, u.id};
      if (!sourcePair) combined = thresholdPair;
    }
  }
  const int kind = same ? kSame : kDifferent;
  if (sourcePair) Link(kSource, kind, sourcePair->first, sourcePair->second, similarity);
  if (thresholdPair)
    Link(kThreshold, kind, thresholdPair->first, thresholdPair->second, similarity);
  // Link stands before the test of same, so pairs of different sources are linked as well. Only a
  // same-source pair whose member was not yet grouped reports a duplicate: v through vIsDouble, u
  // through the result.
  if (combined && Link(kCombined, kind, combined->first, combined->second, similarity) && same) {
    if (combined->first == u.id)
      vIsDouble = true;
    else
      keepU = false;
  }
  return keepU;
}

// Compares full text, rank, reference link and date in that order, and the first difference
// decides. If either document is not in the files table the answer is false.
bool TDoubles::IsPreferable(uint32_t a, uint32_t b) {
  const auto ia = files.docs.find(a);
  const auto ib = files.docs.find(b);
  if (ia == files.docs.end() || ib == files.docs.end()) return false;
  const TDoc& da = ia->second;
  const TDoc& db = ib->second;
  if (da.fulltext && !db.fulltext) return true;
  if (db.fulltext && !da.fulltext) return false;
  if (da.rank > db.rank) return true;
  if (db.rank > da.rank) return false;
  // Weight 0 turns the call into a lookup, since a link whose weight is 0 or more is not
  // rewritten. A match means that b's links name a's source, which favours a.
  if (UpdateReflink(core::AnsiUpperCaseN(da.source), DocumentNumber(db), DocumentNumber(da), 0))
    return true;
  if (UpdateReflink(core::AnsiUpperCaseN(db.source), DocumentNumber(da), DocumentNumber(db), 0))
    return false;
  return da.date < db.date;
}

void TDoubles::ChooseMains() {
  // Only the combined groups of different sources are settled here. A key still in the files table
  // stays the main; otherwise the members are compared in id order and the winner goes into
  // main_id, while the block remains under its old key.
  for (auto& [key, block] : groups[kCombined][kDifferent]) {
    if (files.docs.contains(key)) {
      block.main_id = key;
      continue;
    }
    std::optional<uint32_t> kept;
    for (const auto& [member, s] : block.docs)
      if (!kept || IsPreferable(member, *kept)) kept = member;
    block.main_id = kept.value_or(key);
  }
}

void TDoubles::FillDecode() {
  for (int kind : {kSame, kDifferent}) {
    for (const auto& [key, block] : groups[kCombined][kind]) {
      decode.emplace(key, DocRealId(key));
      for (const auto& [member, s] : block.docs) decode.emplace(member, DocRealId(member));
    }
  }
}

}  // namespace clustertools::quentor
