// Test helpers: a whole engine over the tiny dictionary of
// dictionary_fixture.h with the project's real hand-written vocabularies
// (gra/), an expression list and a user dictionary of the test's choice;
// lines of a PLM text written by hand for user dictionaries; and the PLM
// lines of one token picked out of a run.
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "core/cp1251.h"
#include "morphology/cp1251_ctype.h"
#include "morphology/morph.h"
#include "morphology/tests/dictionary_fixture.h"
#include "morphology/tests/token_describe.h"

namespace morphology::testing {

// One PLM line from UTF-8 pieces: the token columns (text, its length, the
// offset and the text length again, the fields) and, when lemma is given,
// the reading "- LEMMA GRAMMAR". part: the two-space prefix of a part line.
inline std::string PlmLine(const std::string& text, uint32_t offset, const std::string& fields,
                           const std::string& lemma = "", const std::string& grammar = "",
                           bool part = false) {
  const std::string t = core::Cp(text);
  std::string line = part ? "  " : "";
  line += t + std::string(t.size() < 31 ? 32 - t.size() : 1, ' ');
  line += std::to_string(t.size()) + " " + std::to_string(offset) + " " + std::to_string(t.size()) +
          " " + core::Cp(fields);
  if (!lemma.empty()) line += "  - " + core::Cp(lemma) + " " + core::Cp(grammar);
  return line + "\n";
}

struct RunResult {
  std::string plm;
  std::string sts;
  std::string errors;  // what loading and the run wrote to the error stream
};

class EngineFixture {
 public:
  // obor and user: contents of ru/OBOR.dic and etc/user.txt (CP1251); none
  // leaves the file out.
  explicit EngineFixture(std::optional<std::string> obor = std::nullopt,
                         std::optional<std::string> user = std::nullopt) {
    WriteSmallDictionary(dir_);
    for (const char* name : {"TAGS.DIC", "misprint.voc", "sym.voc", "short.dic"}) {
      dir_.Write(std::string("gra/") + name,
                 core::testing::ReadFile(DataPath(std::string("gra/") + name)));
    }
    if (obor) dir_.Write("ru/OBOR.dic", *obor);
    if (user) dir_.Write("etc/user.txt", *user);
  }

  // Loads a fresh engine (after the caller's option changes in prepare).
  template <typename Prepare>
  std::string Load(Prepare&& prepare) {
    engine_ = std::make_unique<CMorph>();
    prepare(*engine_);
    ::testing::internal::CaptureStderr();
    engine_->LoadVocs(dir_.path());
    return ::testing::internal::GetCapturedStderr();
  }
  std::string Load() {
    return Load([](CMorph&) {});
  }

  RunResult Run(const std::string& text) {
    if (!engine_) Load();
    std::ostringstream plm, sts;
    plm.imbue(locale_cp1251());
    sts.imbue(locale_cp1251());
    ::testing::internal::CaptureStderr();
    engine_->ProcessText(text, plm, &sts);
    return {plm.str(), sts.str(), ::testing::internal::GetCapturedStderr()};
  }

  // The engine, loaded with the defaults when no Load came first.
  CMorph& engine() {
    if (!engine_) Load();
    return *engine_;
  }
  const core::testing::TempDir& dir() const { return dir_; }

 private:
  core::testing::TempDir dir_;
  std::unique_ptr<CMorph> engine_;
};

// The PLM text and sentence table of text as the stages give them one by
// one, the sentence markers put in before the words are analysed: what
// the engine's run must write, which puts the markers in as it makes the
// compounds.
inline RunResult StageByStage(CMorph& engine, const std::string& text) {
  std::vector<SLemma> tokens;
  engine.tokenizer.process(text, tokens);
  engine.processSentences(tokens);
  engine.processUpperCase(tokens);
  std::vector<SCompound> compounds;
  engine.ProcessTokens(tokens, compounds);
  engine.postmorph.AnalyseStatData(compounds);
  engine.ProcessExpression(compounds);
  RunResult r;
  r.plm = CPlmWriter::FirstLine();
  for (const SCompound& c : compounds) engine.plmWriter.AppendCompound(r.plm, c);
  engine.plmWriter.AppendSts(r.sts, compounds);
  return r;
}

// The PLM lines (UTF-8) whose token text is text, in order.
inline std::string LinesOf(const std::string& plm, const std::string& utf8Text) {
  const std::string text = core::Cp(utf8Text);
  std::istringstream in(plm);
  std::string line, out;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    if (line.compare(start, text.size(), text) == 0 && start + text.size() < line.size() &&
        line[start + text.size()] == ' ') {
      out += core::AnsiToUtf8(line) + "\n";
    }
  }
  return out;
}

}  // namespace morphology::testing
