// The driver prints the internal text, the translation, the word count and
// the warnings of a UTF-8 query; bad arguments give exit status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/run_program.h"
#include "core/testing/temp_dir.h"

namespace query {
namespace {

// Runs the driver with args; its exit status, standard output in out.
int RunDriver(const std::vector<std::string>& args, std::string& out) {
  core::testing::TempDir tmp;
  const std::string file = tmp / "out.txt";
  std::vector<std::string> all{QUERY_TRANSLATE};
  all.insert(all.end(), args.begin(), args.end());
  const int rc = core::testing::RunProgram(all, file);
  out = core::testing::ReadFile(file);
  return rc;
}

TEST(QueryTranslate, PrintsTheInternalText) {
  std::string out;
  ASSERT_EQ(
      0, RunDriver({"--coef", "0.25", "(/DOCID=\"5\" /DOCID=\"6\")*0.5 NOT /ДОКУМЕНТ=\"7\""}, out));
  EXPECT_NE(std::string::npos,
            out.find("MINUS(MLT_RANK(0.5, SOFT_OR(0.25, DOC_ID(5), DOC_ID(6))),DOC_ID(7))\n"))
      << out;
  // Keywords after which no word follows are not counted.
  EXPECT_NE(std::string::npos, out.find("words: 0\n")) << out;
  ASSERT_EQ(0, RunDriver({"--user", "/TAG=\"x"}, out));
  EXPECT_NE(std::string::npos, out.find("$L_EMPTY_REQUEST\n")) << out;
  EXPECT_NE(std::string::npos,
            out.find("warning: Неизвестный тип поисковой сущности в запросе: [/TAG=]\n"))
      << out;
}

TEST(QueryTranslate, BadArguments) {
  std::string out;
  EXPECT_EQ(2, RunDriver({}, out));
  EXPECT_EQ(2, RunDriver({"--coef"}, out));
  EXPECT_EQ(2, RunDriver({"--morph", "/no/such/folder", "a"}, out));
}

}  // namespace
}  // namespace query
