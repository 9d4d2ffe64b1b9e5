#include "morphology/pelgor_tool.h"

#include <boost/program_options.hpp>
#include <chrono>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "morphology/file_list.h"
#include "morphology/morph.h"
#include "morphology/vocabulary_manager.h"
#include "morphology/vocs_builder.h"

namespace po = boost::program_options;

namespace morphology {

namespace {

std::vector<std::string> Values(const po::variables_map& vm, const char* name) {
  return vm.count(name) ? vm[name].as<std::vector<std::string>>() : std::vector<std::string>();
}

int Run(int argc, const char** argv) {
  CMorph engine;
  po::variables_map vm;
  po::options_description visible("Allowed options", 80, 40);
  engine.config(argc, argv, vm, visible);

  if (vm.count("help")) {
    std::cout << visible << "\n";
    return 0;
  }
  if (vm.count("debug")) {
    engine.debug = true;
    engine.debugLog.open("debug.log", std::ios::binary | std::ios::trunc);
  }
  if (vm.count("build")) {
    const auto start = std::chrono::steady_clock::now();
    // A manager of its own: the builder wants a fresh one, and the engine
    // loads the finished files afterwards.
    CVocabularyManager vocs;
    VocsBuilder builder(vocs);
    const bool built = builder.buildVocs(engine.vocsDir, engine.debug);
    printElapsedTime(start);
    // The builder has said what stopped it; nothing is analysed with the
    // dictionaries of a failed build.
    if (!built) return 1;
  }
  const std::vector<std::string> inputFiles = Values(vm, "input-file");
  const std::vector<std::string> inputLists = Values(vm, "input-file-list");
  if (inputFiles.empty() && inputLists.empty()) return 0;

  const auto start = std::chrono::steady_clock::now();
  if (vm.count("stat")) engine.buildStat = true;
  // Examined in this order, so the last of the three in this order wins.
  if (vm.count("sent")) {
    engine.mlOutput = true;
    engine.mlNoPunct = false;
    engine.mlNoCase = false;
  }
  if (vm.count("sent-nopunct")) {
    engine.mlOutput = true;
    engine.mlNoPunct = true;
    engine.mlNoCase = false;
  }
  if (vm.count("sent-nopunct-nocase")) {
    engine.mlOutput = true;
    engine.mlNoPunct = true;
    engine.mlNoCase = true;
  }
  if (vm.count("sent-stat")) engine.buildSentStat = true;
  engine.LoadVocs("");
  // Without its dictionaries every word would come out unknown, and the
  // results would replace good ones: nothing is analysed then.
  const std::string missing = engine.vocabularyManager.missingVocs();
  if (!missing.empty()) {
    std::cerr << "Dictionaries in " << engine.vocsDir << " did not load (" << missing
              << "); no file was analysed\n";
    return 1;
  }

  // A text is analysed before another name of it among its results is
  // found then: statistics and the trace are gathered in place, where no
  // text is analysed that is skipped.
  engine.overlapWrites = !engine.buildStat && !engine.buildSentStat && !engine.debug;
  // Every input that gives nothing to analyse is reported and makes the
  // exit code non-zero; the others are still analysed.
  int failures = 0;
  for (const std::string& pattern : inputFiles) {
    if (engine.ProcessWildcardFile(pattern) == 0) {
      std::cerr << "No input file matches " << pattern << "\n";
      ++failures;
    }
  }
  for (const std::string& listPattern : inputLists) {
    // Results still being written come before what this prints.
    engine.FinishBatch();
    const std::vector<std::string> listFiles = docList(listPattern);
    if (listFiles.empty()) {
      std::cerr << "No list file matches " << listPattern << "\n";
      ++failures;
    }
    for (const std::string& listFile : listFiles) {
      engine.FinishBatch();
      if (!std::ifstream(listFile, std::ios::binary)) {
        std::cerr << "Error opening file: " << listFile << "\n";
        ++failures;
        continue;
      }
      for (const std::string& line : loadListFromFile(listFile)) {
        if (engine.ProcessWildcardFile(line) == 0) {
          std::cerr << "No input file matches " << line << "\n";
          ++failures;
        }
      }
    }
  }

  engine.FinishBatch();
  if (engine.buildStat) {
    engine.postmorph.contextStat.saveToFile(engine.vocsDir + "/etc/mistat_debug.txt");
    engine.postmorph.contextStat.clearExamples();
    engine.postmorph.contextStat.saveToFile(engine.vocsDir + "/etc/mistat.txt");
    engine.postmorph.printAmbiguousDeftongs(std::cout);
  }
  if (engine.buildSentStat) {
    engine.sentStat.saveToFile(engine.vocsDir + "/etc/sentstat_debug.txt");
    engine.sentStat.clearExamples();
    engine.sentStat.saveToFile(engine.vocsDir + "/etc/sentstat.txt");
  }
  printElapsedTime(start);
  return failures > 0 || engine.batchErrors > 0 ? 1 : 0;
}

}  // namespace

int PelgorMain(int argc, const char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
  } catch (...) {
    std::cerr << "unknown error\n";
  }
  return -1;
}

}  // namespace morphology
