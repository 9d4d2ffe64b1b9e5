// The stages of an analysis run that come before the dictionaries, chained
// as the run chains them, down to the sentence table the engine writes.
#include <gtest/gtest.h>

#include <sstream>

#include "core/cp1251.h"
#include "morphology/morph.h"
#include "morphology/sentence_splitter.h"
#include "morphology/tests/token_describe.h"
#include "morphology/tokenizer.h"
#include "morphology/word_analysis.h"

namespace morphology {
namespace {

using core::Cp;

std::string SentenceTable(const std::string& text) {
  CMorph engine;
  Tokenizator tokenizer;
  tokenizer.loadHtmlTagVoc(testing::DataPath("gra/TAGS.DIC"));
  tokenizer.loadMisprintVoc(testing::DataPath("gra/misprint.voc"));
  LoadShortWordVoc(testing::DataPath("gra/short.dic"), engine.shortWords);
  std::vector<SLemma> tokens;
  tokenizer.process(text, tokens);
  SplitSentences(tokens, engine.shortWords);
  processUpperCase(tokens);
  std::vector<SCompound> compounds;
  WordAnalysis(engine.vocabularyManager, engine._HyphenVector, engine.shortLength,
               engine.shortLengthConsonant)
      .ProcessTokens(tokens, compounds);
  std::ostringstream sts;
  engine.plmWriter.saveStsToStream(sts, compounds);
  return sts.str();
}

TEST(TextPipelineTest, SentenceTable) {
  EXPECT_EQ(Cp("0       10      10     1      1      0  Он пришел.\n"
               "11      20      9      1      2      0  Она ушла.\n"),
            SentenceTable(Cp("Он пришёл. Она ушла.")));
  // A blank line ends a sentence at the separator and begins a paragraph;
  // the hyphenated word is one compound; tags and separators are written as
  // one space each; a dot after a shortening does not end the sentence.
  EXPECT_EQ(Cp("0       11      8      1      1      0  Кто-то  \n"
               "12      21      9      2      2      0  Да, ул. А\n"),
            SentenceTable(Cp("Кто-то<br>\n\nДа, ул. А")));
}

}  // namespace
}  // namespace morphology
