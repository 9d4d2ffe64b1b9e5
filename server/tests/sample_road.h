// A collection index made from part of the bundled sample the way operators
// make one: the documents packed into archives, analysed by Tolvask with
// every language library, indexed by Pembrik_cns (merge off) and put under
// the server folder's index folder with the collection's name dictionary.
// Needs the dictionaries named by VOSTREL_DICTS (and the az lexicon beside
// them, or VOSTREL_AZ).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "server/tests/server_fixture.h"

namespace server::testing {

// Builds srv's idx/IDX_1 from the documents under srv's "road/sample" (one
// folder a package, ids by sorted path from 1) on the road a user runs
// (scripts/road_collection.sh: every language library of the pipeline on,
// the road's builder settings) and links the server's libraries and their
// data beside the program ("Pelgor", "dicts", "Quorvy", "thematic_vocs").
// Fails the test (fatally) when a step fails. morph_only runs the road's
// pipeline with the morphology alone, for a test of many documents whose
// subject is not what the other libraries give.
inline void BuildRoadIndex(const TServerFolder& srv, const std::string& dicts,
                           bool morph_only = false) {
  ASSERT_EQ(0,
            RunWait({"/usr/bin/env", morph_only ? "ROAD_MODE=morph" : "ROAD_MODE=full", "/bin/bash",
                     std::string(VOSTREL_SOURCE_DIR) + "/scripts/road_collection.sh",
                     VOSTREL_BINARY_DIR, dicts, srv.Dir() + "/road/sample", srv.Dir(), "4"}));
  ASSERT_TRUE(std::filesystem::exists(srv.Dir() + "/idx/IDX_1/idx_descr.txt"));
}

// The road's server settings (libraries, header fields) that
// BuildRoadIndex left beside the program, for the test's settings file.
inline std::string RoadServerSettings(const TServerFolder& srv) {
  std::ifstream in(srv.Dir() + "/road_server.ini");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds srv's idx/IDX_1 from `count` files of each sample folder and links
// the morphology library and the dictionaries beside the program ("Pelgor",
// "dicts"). files receives the copied documents in id order (id = place +
// 1). Fails the test (fatally) when a step fails.
inline void BuildSampleRoad(const TServerFolder& srv, const std::string& dicts,
                            const std::vector<std::string>& folders, int count,
                            std::vector<std::string>& files) {
  namespace fs = std::filesystem;
  const std::string w = srv.Dir() + "/road";
  for (const std::string& folder : folders)
    for (const std::string& f : SampleFiles(folder, count)) {
      const std::string to = w + "/sample/" + folder + "/" + fs::path(f).filename().string();
      fs::create_directories(fs::path(to).parent_path());
      fs::copy_file(f, to);
      files.push_back(to);
    }
  std::sort(files.begin(), files.end());
  BuildRoadIndex(srv, dicts);
}

}  // namespace server::testing
