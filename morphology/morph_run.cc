// The analysis run of CMorph: one road from a text to its PLM text and
// sentence table, through tokens, sentences, dictionary look-up,
// postmorphology (or statistics) and expressions.
#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>

#include "morphology/cp1251_ctype.h"
#include "morphology/internal/malloc_copy.h"
#include "morphology/morph.h"
#include "morphology/sentence_splitter.h"
#include "morphology/word_analysis.h"

namespace morphology {

namespace {

// A list of up to this many compounds keeps its room for the next text
// (some 14 MB); a longer text's list is freed when its run ends.
constexpr size_t kKeptListEntries = size_t{1} << 16;

std::string ReadAll(std::istream& in) {
  std::string text;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  return text;
}

// Result buffers up to this size keep their room for the next text.
constexpr size_t kKeptResultBytes = size_t{64} << 20;
// Compound lists longer than this have the room for their PLM text
// reserved at once.
constexpr size_t kEstimateAbove = size_t{1} << 12;

// Room for the PLM text of a compound list: a line for each reading or
// part, 64 bytes on average and seldom more than 96. Reserved at once, a
// long text's PLM text is never copied while it grows, and the room it
// does not use is never touched.
size_t PlmEstimate(const std::vector<SCompound>& compounds) {
  size_t lines = 1;
  for (const SCompound& c : compounds) {
    lines += c.readings.size() + 1;
    for (const SLemma& part : c.parts) lines += part.readings.size() + 1;
  }
  return lines * 96;
}

}  // namespace

void CMorph::LoadText(std::istream& in, std::vector<SLemma>& tokens) {
  tokenizer.process(ReadAll(in), tokens);
}

void CMorph::processSentences(std::vector<SLemma>& tokens) { SplitSentences(tokens, shortWords); }

void CMorph::processUpperCase(std::vector<SLemma>& tokens) { morphology::processUpperCase(tokens); }

WordAnalysis CMorph::MakeWordAnalysis() {
  WordAnalysis analysis(vocabularyManager, _HyphenVector, shortLength, shortLengthConsonant);
  // Without a user dictionary no token takes an entry: the look-up is not
  // called for every token of the text.
  if (!userVoc.empty()) {
    analysis.findUserVocWord = [this](SLemma& word) { return findUserVoc(word); };
    analysis.findUserVocCompound = [this](SCompound& compound) { return findUserVoc(compound); };
  }
  if (wordCache.enabled) {
    wordCache.Validate(shortLength, shortLengthConsonant, userVoc.size());
    analysis.cache = &wordCache;
  }
  analysis.readingRooms = &readingRooms_;
  return analysis;
}

void CMorph::ProcessTokens(std::vector<SLemma>& tokens, std::vector<SCompound>& compounds) {
  MakeWordAnalysis().ProcessTokens(tokens, compounds);
}

void CMorph::ProcessFile(std::istream& in, std::ostream& plm, std::ostream* sts, std::ostream* ml,
                         std::ostream* off) {
  ProcessText(ReadAll(in), plm, sts, ml, off);
}

void CMorph::AnalyseText(const std::string& text, std::vector<SCompound>& compounds,
                         std::ostream* ml, std::ostream* off) {
  // The tokens are moved into the compound list once, the sentence markers
  // put in on the way.
  compounds.clear();
  tokens_.clear();
  tokenizer.process(text, tokens_);
  const size_t sentences = MarkSentences(tokens_, shortWords);
  morphology::processUpperCase(tokens_);
  WordAnalysis analysis = MakeWordAnalysis();
  analysis.ProcessMarkedTokens(tokens_, sentences, compounds);
  tokens_.clear();
  if (tokens_.capacity() > kKeptListEntries) std::vector<SCompound>().swap(tokens_);
  if (buildStat) {
    postmorph.AddStatData(compounds);
  } else {
    postmorph.AnalyseStatData(compounds);
  }
  if (buildSentStat) addSentStatData(compounds);
  ProcessExpression(compounds);
  if (ml != nullptr) processSentencesForML(compounds, *ml, off);
}

// Inline: it runs for every compound of a text, in this file only.
[[gnu::always_inline]] inline void CMorph::KeepRooms(SCompound& c) {
  // The rooms of the tokens' lists serve the next text's tokens: a list of
  // their own for each took a block from the allocator and gave it back.
  constexpr size_t kMostRooms = size_t{1} << 16;
  tokenizer.KeepDescriptorRoom(c.descriptors);
  if (c.readings.capacity() != 0 && readingRooms_.size() < kMostRooms) {
    c.readings.clear();
    readingRooms_.push_back(std::move(c.readings));
  }
}

void CMorph::ReleaseLists() {
  for (SCompound& c : compounds_) KeepRooms(c);
  EndLists();
}

void CMorph::EndLists() {
  compounds_.clear();
  if (compounds_.capacity() > kKeptListEntries) std::vector<SCompound>().swap(compounds_);
}

void CMorph::ProcessText(const std::string& text, std::ostream& plm, std::ostream* sts,
                         std::ostream* ml, std::ostream* off) {
  compounds_.clear();
  AnalyseText(text, compounds_, ml, off);
  plm << CPlmWriter::FirstLine();
  plmWriter.saveDocumentToStream(plm, compounds_);
  if (sts != nullptr) plmWriter.saveStsToStream(*sts, compounds_);
  ReleaseLists();
}

void CMorph::ProcessText(const std::string& text, std::string& plm, std::string* sts) {
  plm.resize(ProcessTextInRoom(text, plm, sts));
}

size_t CMorph::ProcessTextInRoom(const std::string& text, std::string& room, std::string* sts) {
  // The results of a long text before are not kept through this run.
  if (room.capacity() > kKeptResultBytes) std::string().swap(room);
  if (sts != nullptr && sts->capacity() > kKeptResultBytes) std::string().swap(*sts);
  compounds_.clear();
  AnalyseText(text, compounds_, nullptr, nullptr);
  if (compounds_.size() > kEstimateAbove) room.reserve(PlmEstimate(compounds_));
  CPlmWriter::TextRoom out{room, 0};
  const std::string& first = CPlmWriter::FirstLine();
  std::memcpy(out.Make(first.size()), first.data(), first.size());
  out.used = first.size();
  if (sts != nullptr) sts->clear();
  // Sentence by sentence: its PLM lines, the rooms of its compounds kept
  // and its table line, while its compounds are in the cache. Taken one
  // whole list after another, each pass read them from memory again, the
  // PLM text written meanwhile being far larger than the cache.
  CPlmWriter::StsCursor cursor;
  const size_t n = compounds_.size();
  for (size_t from = 0; from < n;) {
    size_t until = from;
    while (until < n && compounds_[until].kind != kKindSentenceEnd) ++until;
    until = std::min(n, until + 1);
    for (size_t k = from; k < until; ++k) {
      plmWriter.AppendCompound(out, compounds_[k]);
      KeepRooms(compounds_[k]);
    }
    if (sts != nullptr) plmWriter.AppendSts(*sts, compounds_, until, cursor);
    from = until;
  }
  if (out.used < room.size()) room[out.used] = '\0';
  EndLists();
  return out.used;
}

char* CMorph::processFile(const char* text, unsigned* length) {
  std::string plm;
  ProcessText(std::string(text, std::strlen(text)), plm, nullptr);
  return internal::MallocCopy(plm, length);
}

}  // namespace morphology
