/*
 * Checks how the style tables are read, how features become scaled solver nodes, and which style
 * index comes out. Small files in a temporary folder drive the loader tests, with stderr captured
 * around the calls that report bad input. The last test scales random feature maps with convert,
 * hands them to an external liblinear-predict and requires its labels to equal those of
 * predictStyle.
 */
#include "style/style_model.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "core/testing/temp_dir.h"

namespace style {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

const std::string kVocs = STELVIN_VOCS;

TEST(Maxima, Lines) {
  TempDir dir;
  // Rows are keyed by index, so the later line for 12 replaces 3.5 with 4. A value that is no
  // number reads as 0 (index 7), while a line with an index alone takes that index as its value (5
  // gives 5).
  const Maxima m = load_norm_const(dir.Write("max_values.txt",
                                             "12\t3.5\n"
                                             "\n"
                                             "  7\tx\n"
                                             "5\n"
                                             "+3\t-2.5e1 tail\n"
                                             "12\t4\n"));
  EXPECT_EQ(m, (Maxima{{3, -25.0f}, {5, 5.0f}, {7, 0.0f}, {12, 4.0f}}));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(load_norm_const(dir / "none.txt").empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error opening file: " + (dir / "none.txt") + "\n");
}

TEST(Labels, LinesAndBadLines) {
  TempDir dir;
  Labels labels;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(loadLabels(dir.Write("labels.txt",
                                   "fortune 1\n"
                                   "manual 2\r\n"
                                   "lonely\n"
                                   "7\n"
                                   "\n"
                                   "faq 3"),
                         labels));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Labels count from 1 in the file and from 0 in the map, so "manual 2" is stored under 1.
  EXPECT_EQ(labels, (Labels{{0, "fortune"}, {1, "manual"}, {2, "faq"}}));
  EXPECT_NE(err.find("\"lonely\""), std::string::npos) << err;
  EXPECT_NE(err.find("\"7\""), std::string::npos) << err;
}

TEST(Scaling, NameOrderAndMissingOrZeroMaxima) {
  const FeatureMap f = {
      {"zzz", {46, 4.0f}}, {"aaa", {45, 3.0f}}, {"bi_count", {10, 2.0f}}, {"noun", {15, 0.5f}}};
  const Maxima maxima = {{45, 1.5f}, {10, 0.0f}, {15, 2.0f}};
  // Nodes follow the feature names, not the indices: aaa, bi_count, noun, zzz give 45, 10, 15, 46,
  // then the -1 node that ends a LIBLINEAR vector. Values are divided by their maximum, 3 / 1.5 =
  // 2, and a zero or absent maximum gives 0.
  const std::vector<feature_node> nodes = convert(f, maxima);
  ASSERT_EQ(nodes.size(), 5u);
  const std::pair<int, double> want[] = {{45, 2.0}, {10, 0.0}, {15, 0.25}, {46, 0.0}, {-1, 0.0}};
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nodes[i].index, want[i].first);
    EXPECT_EQ(nodes[i].value, want[i].second);
  }
  EXPECT_EQ(maxima.size(), 3u);
  EXPECT_THROW(predictStyle(nullptr, f, maxima), core::Exception);
}

// Our prediction against liblinear-tools on the same scaled vectors: random
// feature maps over the indices the shipped model knows.
TEST(Prediction, EqualsLiblinearPredict) {
  if (std::system("command -v liblinear-predict > /dev/null") != 0)
    GTEST_SKIP() << "liblinear-tools not installed";
  const ModelPtr m = LoadModel(kVocs + "/text_style.model");
  ASSERT_NE(m, nullptr);
  const Maxima maxima = load_norm_const(kVocs + "/max_values.txt");
  ASSERT_FALSE(maxima.empty());

  TempDir dir;
  std::mt19937 rng(11);
  std::ostringstream data;
  std::vector<int> ours;
  std::vector<int> seen(3);
  for (int doc = 0; doc < 300; ++doc) {
    FeatureMap f;
    for (const auto& [index, max] : maxima)
      if (rng() % 3 != 0) {
        const float v = max * static_cast<float>(rng() % 1000) / 700.0f;
        // For indices up to 900 these names sort against the indices, so convert returns the nodes
        // in descending index order.
        f["f" + std::to_string(1000 - index)] = {index, v};
      }
    ours.push_back(predictStyle(m.get(), f, maxima));
    if (ours.back() >= 0 && ours.back() < 3) ++seen[ours.back()];
    std::vector<feature_node> nodes = convert(f, maxima);
    // The end node has no place in the text format, which wants ascending indices; 17 digits bring
    // each double back unchanged.
    nodes.pop_back();
    std::sort(nodes.begin(), nodes.end(),
              [](const feature_node& a, const feature_node& b) { return a.index < b.index; });
    data << "0";
    char buf[64];
    for (const feature_node& n : nodes) {
      std::snprintf(buf, sizeof buf, " %d:%.17g", n.index, n.value);
      data << buf;
    }
    data << "\n";
  }
  dir.Write("vectors", data.str());
  const std::string command = "liblinear-predict '" + (dir / "vectors") + "' '" + kVocs +
                              "/text_style.model' '" + (dir / "out") + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::istringstream theirs(ReadFile(dir / "out"));
  for (size_t i = 0; i < ours.size(); ++i) {
    int label = -1;
    theirs >> label;
    ASSERT_EQ(ours[i], label) << "vector " << i;
  }
  // Agreement on one constant label would prove little, so each of the three must have come up.
  for (int label = 0; label < 3; ++label) EXPECT_GT(seen[label], 0) << "label " << label;
}

}  // namespace
}  // namespace style
