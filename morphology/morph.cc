/*
 * Prepares an engine for its first text. The constructor sets the ASCII symbol classes, config
 * fills the bound members from the command line and then the configuration file, and LoadVocs
 * reads the dictionaries using those settings. The calls must come in that order, because the
 * vocabulary folder and the choice of statistics files depend on members set earlier.
 */
#include "morphology/morph.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>

#include "morphology/cp1251_ctype.h"
#include "morphology/internal/serial_tasks.h"
#include "morphology/sentence_splitter.h"
#include "morphology/word_analysis.h"

namespace po = boost::program_options;

namespace morphology {

namespace {

constexpr char kVocsMacro[] = "[vocs]";

}  // namespace

// Bytes from 128 up stay false in all three tables until the symbol vocabulary is loaded. "-" ends
// up in two of them, punctuation and hyphen.
CMorph::CMorph() {
  // ASCII classes as the C library has them in the "C" locale.
  for (int c = 0; c < 128; ++c) {
    _SpaceVector[c] = c < 0x20 || c == ' ' || c == 0x7F;
    _PunctVector[c] = c > 0x20 && c < 0x7F &&
                      !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
  }
  _HyphenVector['-'] = true;
}

// Options with a bound member are written to it by notify; the others, such as "debug" and "stat",
// reach only vm, so the caller has to act on them.
void CMorph::config(int argc, const char** argv, po::variables_map& vm,
                    po::options_description& visible) {
  std::string configFile;
  po::options_description generic("Generic options", 80, 40);
  generic.add_options()("help,h", "produce help message")(
      "config,c",
      po::value<std::string>(&configFile)->default_value(std::string(kVocsMacro) + "/morph.cfg"),
      "configuration file")("build,b", "build binary vocabularies prior to other tasks")(
      "stat,s", "build statistics instead of using postmorphology")("sent-stat,n",
                                                                    "build sentence statistics")(
      "sent,e", "output machine learning data for sentence processing")(
      "sent-nopunct", "output machine learning data for sentence processing without punctuation")(
      "sent-nopunct-nocase",
      "output machine learning data for sentence processing without punctuation and case");
  po::options_description configuration("Configuration", 80, 40);
  configuration.add_options()("input-file-list", po::value<std::vector<std::string>>(),
                              "input file list")("debug,d", "print debug information")(
      "vocs,v", po::value<std::string>(&vocsDir)->default_value("vocs"), "path to vocabularies")(
      "m-short-length", po::value<int32_t>(&shortLength)->default_value(3),
      "word length for exact match search")(
      "m-short-length-consonant", po::value<int32_t>(&shortLengthConsonant)->default_value(6),
      "consonant word for exact match search")(
      "pm-threshold1", po::value<double>(&postmorph.pmThreshold1)->default_value(1.0, "1.0"),
      "set threshold for high-weight group")(
      "pm-threshold2", po::value<double>(&postmorph.pmThreshold2)->default_value(0.5, "0.5"),
      "set threshold for low-weight group")(
      "pm-number1", po::value<int32_t>(&postmorph.pmNumber1)->default_value(2),
      "set number of high-weight group")("pm-number2",
                                         po::value<int32_t>(&postmorph.pmNumber2)->default_value(1),
                                         "set number of low-weight group")(
      "max-text-size", po::value<uint64_t>(&maxTextSize)->default_value(kDefMaxTextSize),
      "longest input file analysed, in bytes (0: no limit)");
  // Left out of visible, so a help text made from that does not list "input-file", though the
  // command line and the configuration file both accept it.
  po::options_description hidden("Hidden options", 80, 40);
  hidden.add_options()("input-file", po::value<std::vector<std::string>>(), "input file");

  po::options_description commandLine;
  commandLine.add(generic).add(configuration).add(hidden);
  // The generic group is missing here, so a configuration file that names one of its options, such
  // as "build", is rejected as unknown.
  po::options_description configFileOptions;
  configFileOptions.add(configuration).add(hidden);
  visible.add(generic).add(configuration);

  po::positional_options_description positional;
  // -1 sets no limit on the number of positional arguments: in "a.txt b.txt" both become input
  // files.
  positional.add("input-file", -1);
  po::store(po::command_line_parser(argc, argv).options(commandLine).positional(positional).run(),
            vm);
  // Needed before the next step, which reads configFile. It also gives the members their
  // command-line values and defaults, which stand if the configuration file cannot be opened.
  po::notify(vm);

  // sizeof counts the closing zero, so 6 characters are compared and replaced: with "vocs" set to
  // "dict", "[vocs]/morph.cfg" becomes "dict/morph.cfg". Only a leading macro is replaced. A
  // "vocs" value inside the configuration file comes too late to change which file is read, but
  // can still change vocsDir.
  if (configFile.compare(0, sizeof kVocsMacro - 1, kVocsMacro) == 0) {
    configFile = vm["vocs"].as<std::string>() + configFile.substr(sizeof kVocsMacro - 1);
  }
  std::ifstream in(configFile);
  if (!in) {
    std::cerr << "Warning; can not open config file: " << configFile << "\n";
    return;
  }
  in.imbue(locale_cp1251());
  // Values of the command line stay: store keeps what it already holds.
  po::store(po::parse_config_file(in, configFileOptions), vm);
  // The second notify carries the file's values into the members; without it they would stay in vm
  // alone. Defaults stored earlier give way to the file, explicit command-line values do not.
  po::notify(vm);
}

void CMorph::LoadVocs(std::string dir) {
  if (dir.empty()) dir = vocsDir;
  tokenizer.loadHtmlTagVoc(dir + "/gra/TAGS.DIC");
  tokenizer.loadMisprintVoc(dir + "/gra/misprint.voc");
  LoadSymbolVoc(dir + "/gra/sym.voc", _SpaceVector, _PunctVector, _HyphenVector);
  LoadShortWordVoc(dir + "/gra/short.dic", shortWords);
  // buildStat, debug and mlOutput are read here, so they must be set before loading; changing them
  // later loads nothing. When statistics are being built, the existing context statistics are not
  // read.
  if (!buildStat)
    postmorph.contextStat.loadFromFile(dir + (debug ? "/etc/mistat_debug.txt" : "/etc/mistat.txt"));
  if (mlOutput) sentStat.loadFromFile(dir + "/etc/sentstat.txt");
  LoadExpressionsFromFile(dir + "/ru/OBOR.dic");
  highlighter.LoadTagVector(dir + "/etc/highlight_tags.txt");
  vocabularyManager.loadVocs(dir);
  // Last: its readings are encoded with the dictionaries' decode tables.
  loadUserVoc(dir + "/etc/user.txt");
  // Readings cached before this load may come from the previous dictionaries or user entries and
  // must not be served again.
  wordCache.Clear();
}

}  // namespace morphology
