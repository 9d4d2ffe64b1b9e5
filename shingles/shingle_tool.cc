/*
 * Parses the command line into Settings and process-wide parameters, then lets one Run do the
 * work. A run builds or loads the learning sets, optionally saves them, prepares them for the
 * chosen mode and goes through the data files. Formula 0 is the counting mode, which prints
 * overlap counts; any other formula decides each document, records the decision in its header file
 * and ends with a recall and precision line. The preparation differs by mode and has to come after
 * saving and before the first document. A file that fails is remembered in the exit status while
 * the run goes on.
 */
#include "shingles/shingle_tool.h"

#include <getopt.h>
#include <glob.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "core/errors.h"
#include "core/file_util.h"
#include "shingles/formulas.h"
#include "shingles/shingle.h"
#include "shingles/sweeps.h"

namespace shingles {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr char kHeaderKey[] = "QSTB_SHINGLES_VALUE";

// Holds what Run itself needs; the shingling and lm_ parameters go straight to process-wide
// variables. Formula 0 means counting mode, 1 and 2 pick their formulas, and any larger number
// ends in Formula3.
struct Settings {
  // Normally a wildcard, but with -f the exact name of a saved set, and with -b the first of the
  // two set files to compare.
  std::string protectedPattern;
  std::string unprotectedPattern;
  std::string dataPattern;
  std::string stopwordFile;
  int32_t formula = 0;
  int32_t maxThreshold = 10;
  int32_t sizeThreshold = 100;
  bool fromFile = false;
  bool save = false;
  bool subtract = false;
  bool lmSub = false;
};

// Codes for options without a letter. Starting at 1000 keeps them clear of every character code,
// so they cannot collide with a case such as 'p' in the option switch.
enum LongOnly {
  kThreshold1 = 1000,
  kThreshold2,
  kLength,
  kLambda,
  kLambda0,
  kLog,
  kFactor,
  kSub,
  kSizeThreshold,
};

// The flag pointers are null, so getopt_long returns the last column and a long option lands in
// the same case as its letter. The row of zeros marks the end of the table and must stay last.
const option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"lm-threshold-1", required_argument, nullptr, kThreshold1},
    {"lm-threshold-2", required_argument, nullptr, kThreshold2},
    {"lm-length", required_argument, nullptr, kLength},
    {"lm-lambda", required_argument, nullptr, kLambda},
    {"lm-lambda0", required_argument, nullptr, kLambda0},
    {"lm-log", no_argument, nullptr, kLog},
    {"lm-factor", required_argument, nullptr, kFactor},
    {"lm-sub", no_argument, nullptr, kSub},
    {"shingle-length", required_argument, nullptr, 'l'},
    {"shingle-shift", required_argument, nullptr, 's'},
    {"protected", required_argument, nullptr, 'p'},
    {"unprotected", required_argument, nullptr, 'u'},
    {"data", required_argument, nullptr, 'd'},
    {"detailed", no_argument, nullptr, 'e'},
    {"detailed-all", no_argument, nullptr, 'a'},
    {"subtract", no_argument, nullptr, 'b'},
    {"stopwords", required_argument, nullptr, 't'},
    {"upper-case", no_argument, nullptr, 'c'},
    {"from-file", no_argument, nullptr, 'f'},
    {"max-threshold", required_argument, nullptr, 'm'},
    {"size-threshold", required_argument, nullptr, kSizeThreshold},
    {"lm-formula", required_argument, nullptr, 'o'},
    {"save-protected", no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

// Reads the leading decimal digits: "12x" gives 12, and text without a number gives 0, which
// SetPositive takes as "leave unchanged".
int32_t ToInt(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

// -l and -s: 0 leaves the value unchanged; a negative one would make the
// shingling loop meaningless, so it is refused.
bool SetPositive(const char* option, const char* text, int32_t& target) {
  const int32_t value = ToInt(text);
  if (value < 0) {
    std::cerr << "Error; " << option << " must be at least 1: " << text << "\n";
    return false;
  }
  if (value != 0) target = value;
  return true;
}

// Sets of one run: P and U one-word (or n-word in counting mode), P2 and U2
// two-word, C common.
struct Sets {
  CShingleSet P, U, C, P2, U2;
};

class Run {
 public:
  explicit Run(const Settings& settings) : s_(settings) {}

  int Execute();

 private:
  // Nothing sets status_ back to 0, so one bad file among many is enough for exit status 1
  // although the rest is still processed.
  void Fail() { status_ = kExitFailed; }
  void BuildLearningSets(const std::string& pattern, CShingleSet& one, CShingleSet& two);
  void LoadLearningSets(const std::string& name, CShingleSet& one, CShingleSet& two);
  void Save(const std::string& path, CShingleSet& set) {
    if (!saveShinglesToFile(path, set)) Fail();
  }
  void DetailedListing(CShingleSet& d);
  void CountingPass(const std::vector<std::string>& files);
  bool Decide(CShingleSet& d1, CShingleSet& d2);
  void FormulaPass(const std::vector<std::string>& files);
  void ProtectedPass();
  void EvaluationLine();

  // Held by reference, so the Settings must outlive the Run; RunShingleTool keeps them in a local
  // variable for the whole call.
  const Settings& s_;
  Sets sets_;
  int status_ = 0;
  int positives_ = 0, negatives_ = 0;
  int protectedPositives_ = 0, protectedNegatives_ = 0;
};

// Adds the shingles of all matching files to the same sets. With a formula each file is read
// twice, as single words into one and as pairs into two; the counting mode fills only one, with
// shingles of shingle_length words.
void Run::BuildLearningSets(const std::string& pattern, CShingleSet& one, CShingleSet& two) {
  if (pattern.empty()) return;  // no unprotected examples given
  for (const std::string& file : getFileList(pattern)) {
    bool ok = true;
    if (s_.formula != 0) {
      ok = BuildShingles(file, one, 1);
      // BuildShingles stands to the left of && so that the pairs are built even when the word pass
      // has failed.
      ok = BuildShingles(file, two, 2) && ok;
    } else {
      ok = BuildShingles(file, one, shingle_length);
    }
    if (!ok) Fail();
  }
}

// The pair set is expected beside the word set under the same name plus ".2", which matches the
// names Execute saves: p.bin goes with p.bin.2.
void Run::LoadLearningSets(const std::string& name, CShingleSet& one, CShingleSet& two) {
  if (!loadShinglesFromFile(name, one)) Fail();
  if (s_.formula != 0 && !loadShinglesFromFile(name + ".2", two)) Fail();
}

void Run::DetailedListing(CShingleSet& d) {
  std::cout << "\n\nProtected:\n";
  const int p = Intersection(d, sets_.P);
  std::cout << "Total protected :" << p << "\nUnprotected:\n";
  const int u = Intersection(d, sets_.U);
  std::cout << "Total unprotected:" << u << "\nCommon:\n";
  // Execute fills C in the counting mode or with --lm-sub; in other runs this total is taken
  // against an empty set.
  const int c = Intersection(d, sets_.C);
  std::cout << "Total common:" << c << "\n";
}

void Run::CountingPass(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    CShingleSet d;
    if (!BuildShingles(file, d, shingle_length)) Fail();
    Unique(d);
    std::cout << file;
    if (Detailed) {
      DetailedListing(d);
      // The listing replaces the tab-separated line, so detailed output has no threshold verdict.
      continue;
    }
    const int iC = Intersection(d, sets_.C);
    const int iU = Intersection(d, sets_.U);
    const int iP = Intersection(d, sets_.P);
    const long n = static_cast<long>(d.list.size());
    const long m = s_.maxThreshold, size = s_.sizeThreshold;
    // The protected count follows the first tab directly, where CalculateProtectedSum looks for
    // the number it tallies. The three counts have to remain integers in this place for -x to read
    // the line.
    std::cout << "\t" << iP << "\t" << iU << "\t" << iC << "\t";
    // A document with fewer than sizeThreshold shingles gets a proportionally lower bar. The
    // comparison iP / n against m / size is multiplied out to stay in whole numbers. With the
    // defaults 10 and 100, a document of 50 shingles needs 5 protected ones: 5 * 100 >= 50 * 10
    // holds, while 4 * 100 does not reach 500. The bar is then printed as 10*0.5.
    if (n < size) {
      std::cout << iP << (iP * size >= n * m ? ">=" : "<") << m << "*"
                << static_cast<double>(n) / static_cast<double>(size) << "\n";
    } else {
      std::cout << iP << (iP >= m ? ">=" : "<") << m << "\n";
    }
  }
}

// Called only when formula is not 0, since Execute returns after CountingPass otherwise. Formula3
// works on single words, so d2 plays no part in its result.
bool Run::Decide(CShingleSet& d1, CShingleSet& d2) {
  switch (s_.formula) {
    case 1:
      return Formula1(d1, d2, sets_.P, sets_.U, sets_.P2, sets_.U2);
    case 2:
      return Formula2(d1, d2, sets_.P, sets_.U, sets_.P2, sets_.U2);
    default:
      return Formula3(d1, sets_.P, sets_.U);
  }
}

void Run::FormulaPass(const std::vector<std::string>& files) {
  // The flag stays set on std::cout, so the decision below prints as true or false.
  std::cout << std::boolalpha;
  for (const std::string& file : files) {
    CShingleSet d1, d2;
    // If the word pass fails, || skips the pair pass; d2 then stays empty and the next check drops
    // the document.
    if (!_BuildShingles(file, d1, 1) || !_BuildShingles(file, d2, 2)) Fail();
    // A document without pairs gets no output line and no header entry, and it does not enter the
    // counters behind the precision.
    if (d2.list.empty()) continue;
    // The name goes out before Decide because the formulas print their hit report to the same
    // stream; the report thus stands between the name and the verdict.
    std::cout << file << "\t";
    const bool positive = Decide(d1, d2);
    std::cout << positive << "\n";
    ++(positive ? positives_ : negatives_);
    if (!UpdateHdrFile(core::ChangeFileExt(file, ".hdr"), positive ? 1 : 0)) Fail();
    // d1 is changed only after Decide has used it, because Formula1 compares the length of the
    // word list with that of the pair list.
    if (Detailed) {
      Unique(d1);
      DetailedListing(d1);
    }
  }
}

// Runs the decision over the protected examples themselves to obtain the counts for recall. No
// header files are touched here.
void Run::ProtectedPass() {
  const std::vector<std::string> files = s_.fromFile ? std::vector<std::string>{s_.protectedPattern}
                                                     : getFileList(s_.protectedPattern);
  for (const std::string& file : files) {
    CShingleSet d1, d2;
    if (!_BuildShingles(file, d1, 1) || !_BuildShingles(file, d2, 2)) Fail();
    // The test is on words, not on pairs as in FormulaPass, so an example of a single word is
    // still decided and counted.
    if (d1.list.empty()) {
      std::cerr << "Empty file: " << file << "\n";
      continue;
    }
    ++(Decide(d1, d2) ? protectedPositives_ : protectedNegatives_);
  }
}

// Recall is the share of protected examples judged protected, and precision here is the share of
// data files judged unprotected. A group without documents gives 0 instead of a division by zero.
// The line goes to standard error, which keeps it apart from the decisions on standard output.
void Run::EvaluationLine() {
  const int protectedAll = protectedPositives_ + protectedNegatives_;
  const int dataAll = positives_ + negatives_;
  const double recall =
      protectedAll == 0 ? 0 : static_cast<double>(protectedPositives_) / protectedAll;
  const double precision = dataAll == 0 ? 0 : static_cast<double>(negatives_) / dataAll;
  // Precision counts only when recall reaches 0.98. With 65 examples, 64 hits give about 0.985 and
  // F equals the precision; 63 hits give about 0.969 and F is 0.
  const double f = recall >= 0.98 ? precision : 0;
  std::cerr << lm_threshold_1 << "\t" << lm_threshold_2 << "\t" << lm_length << "\t" << lm_lambda
            << "\t" << lm_lambda0 << "\t" << (lm_log ? 1 : 0) << "\t" << lm_factor << "\t"
            << positives_ << "\t" << negatives_ << "\t" << protectedPositives_ << "\t"
            << protectedNegatives_ << "\t" << recall << "\t" << precision << "\t" << f << "\n";
  try {
    // Column names for the line above, in the same order; a value added or moved there needs the
    // same change here.
    core::WriteFileAtomic("title",
                          "lm_threshold_1\tlm_threshold_2\tlm_length\tlm_lambda\tlm_lambda0\t"
                          "lm_log\tlm_factor\tp_count\tu_count\tp_p_count\tp_u_count\tRecall\t"
                          "Precision\tF\n");
  } catch (const core::FileError& e) {
    std::cerr << "Error opening file: title (" << e.what() << ")\n";
    Fail();
  }
}

int Run::Execute() {
  // Subtraction works on two set files alone and ends the run before stop words or learning sets
  // are read.
  if (s_.subtract)
    return ShingleSubtract(s_.protectedPattern, s_.unprotectedPattern) ? 0 : kExitFailed;
  // Stop words have to be in place before the first text is cut into shingles, so this precedes
  // the building of the learning sets.
  if (!s_.stopwordFile.empty() && !LoadStopwords(s_.stopwordFile)) Fail();

  if (s_.fromFile) {
    LoadLearningSets(s_.protectedPattern, sets_.P, sets_.P2);
    if (!s_.unprotectedPattern.empty()) LoadLearningSets(s_.unprotectedPattern, sets_.U, sets_.U2);
  } else {
    BuildLearningSets(s_.protectedPattern, sets_.P, sets_.P2);
    BuildLearningSets(s_.unprotectedPattern, sets_.U, sets_.U2);
  }

  // Saving comes before Unique, SortByDigest and ConvertToSet, so the files receive the sets as
  // they were built or loaded.
  if (s_.save) {
    Save("p.bin", sets_.P);
    Save("u.bin", sets_.U);
    // The counting mode builds no two-word sets: empty p.bin.2 and u.bin.2
    // would make the library judge every document unprotected, so they are
    // left alone and the user is told how to make the library's sets.
    if (s_.formula != 0) {
      Save("p.bin.2", sets_.P2);
      Save("u.bin.2", sets_.U2);
    } else {
      std::cerr << "Warning; p.bin.2 and u.bin.2 are written with -o only: the counting mode "
                   "builds no two-word shingles"
                << std::endl;
    }
  }

  if (s_.formula == 0) {
    Unique(sets_.P);
    Unique(sets_.U);
    Common(sets_.P, sets_.U, sets_.C);
  } else {
    if (s_.lmSub) {
      // The common walk needs both lists in digest order; a stable sort keeps
      // the first element of every digest, so the indexes see the same counts.
      SortByDigest(sets_.P2);
      SortByDigest(sets_.U2);
      Common(sets_.P2, sets_.U2, sets_.C);
    }
    // The indexes are made from the lists, so this has to follow any sorting above.
    for (CShingleSet* set : {&sets_.P, &sets_.P2, &sets_.U, &sets_.U2}) set->ConvertToSet();
  }

  // Without data files the run is only for learning or saving and ends here.
  if (s_.dataPattern.empty()) return status_;
  const std::vector<std::string> data = getFileList(s_.dataPattern);
  if (s_.formula == 0) {
    CountingPass(data);
    return status_;
  }
  // The two passes fill the four counters that EvaluationLine divides, so the line must come last.
  FormulaPass(data);
  ProtectedPass();
  EvaluationLine();
  return status_;
}

}  // namespace

std::vector<std::string> getFileList(const std::string& pattern) {
  std::vector<std::string> files;
  // Zeroed so that globfree below finds defined fields on every path, also after a glob that
  // failed.
  glob_t found{};
  const int rc = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found);
  if (rc == 0) {
    // The names are copied into strings because globfree releases the memory behind gl_pathv.
    for (size_t i = 0; i < found.gl_pathc; ++i) files.emplace_back(found.gl_pathv[i]);
  } else if (rc == GLOB_NOMATCH) {
    std::cerr << "No match found for: \"" << pattern << "\"\n";
  } else {
    std::cerr << "Glob error: " << rc << " in: \"" << pattern << "\"\n";
  }
  globfree(&found);
  return files;
}

// The first value written stays: a header that already holds the key is left untouched and counts
// as success, so a second run over the same data does not replace an earlier decision.
bool UpdateHdrFile(const std::string& path, double value) {
  const std::string header = core::ChangeFileExt(path, ".hdr");
  // Applies when the header cannot be read, for instance because it does not exist yet: a new
  // header thus begins with an empty line. For a readable file the value is worked out from its
  // last byte.
  bool lineFeedFirst = true;
  {
    std::string bytes;
    if (core::ReadWholeFile(header, bytes)) {
      size_t start = 0;
      while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        if (std::string_view(bytes).substr(start, end - start).find(kHeaderKey) !=
            std::string_view::npos) {
          std::cout << "Warning; file \"" << path << "\" was already upgraded.\n";
          return true;
        }
        start = end + 1;
      }
      lineFeedFirst = !bytes.empty() && bytes.back() != '\n';
    }
  }
  std::ofstream out(header, std::ios::binary | std::ios::app);
  if (!out) {
    std::cerr << "Error opening file: " << header << "\n";
    return false;
  }
  if (lineFeedFirst) out << "\n";
  out << kHeaderKey << "    = " << value << "\n";
  // Closing flushes the buffer, so a write that fails only at that point still shows in the check
  // that follows.
  out.close();
  if (!out) {
    std::cerr << "Error writing file: " << header << "\n";
    return false;
  }
  return true;
}

// Compares by digest alone and keeps the order and the repeats of the first file: if a holds X, Y,
// X, Z and b holds Y, the output is X, X, Z. Only the digests of b are gathered in a set; a is
// walked once.
bool ShingleSubtract(const std::string& a, const std::string& b) {
  std::string bytesA, bytesB;
  if (!core::ReadWholeFile(a, bytesA) || !core::ReadWholeFile(b, bytesB)) {
    std::cerr << "Error opening file(s)\n";
    return false;
  }
  std::istringstream inA(bytesA), inB(bytesB);
  std::set<THash> present;
  CShingle record;
  while (inB >> record) present.insert(record.hash);
  while (inA >> record)
    if (present.find(record.hash) == present.end()) std::cout << record << '\n';
  std::cout.flush();
  return true;
}

void Help() {
  std::cout << "usage: shingle [OPTION] -pFILES [-uFILES] [-dFILES]\n\n"
               "  -h, --help                display this help and exit\n"
               "      --lm-threshold-1      \n"
               "      --lm-threshold-2      \n"
               "      --lm-length           length of substring\n"
               "      --lm-lambda           parameter lambda\n"
               "      --lm-lambda0          parameter lambda0\n"
               "      --lm-log              use logarithm\n"
               "      --lm-factor           factor for compare (summand for logarithm)\n"
               "      --lm-sub              exclusive protected and unprotected pairs of words\n"
               "  -l, --shingle-length      shingle length\n"
               "  -s, --shingle-shift       shingle shift\n"
               "  -p, --protected           protected learning files(s)\n"
               "  -u, --unprotected         unprotected learning file(s)\n"
               "  -d, --data                data file(s)\n"
               "  -e, --detailed            detalied output: print protected shingles\n"
               "  -a, --detailed-all        detailed output: print all shingles\n"
               "  -b, --subtract            use for shingle list subtract\n"
               "  -t, --stopwords           stopword file\n"
               "  -c, --upper-case          convert texts to uppercase\n"
               "  -f, --from-file           load shingles from file\n"
               "  -m, --max-threshold       max threshold for shingle comparing\n"
               "      --size-threshold      size for using max threshold for shingle comparing\n"
               "  -o, --lm-formula          use formula, possible values: 1, 2\n";
}

int RunShingleTool(int argc, char** argv) {
  Settings settings;
  optind = 0;  // a fresh scan, also when called more than once in a process
  for (;;) {
    // A colon after a letter means that the option takes a value. The letters x and z have no long
    // form in kOptions.
    const int c = getopt_long(argc, argv, "l:s:p:u:d:eabt:cfm:hxz:o:v", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'h':
        Help();
        return 0;
      // The lm_ values are stored in process-wide variables, where the formulas find them; they
      // are not passed through Settings.
      case kThreshold1:
        lm_threshold_1 = std::strtod(optarg, nullptr);
        break;
      case kThreshold2:
        lm_threshold_2 = std::strtod(optarg, nullptr);
        break;
      case kLength:
        lm_length = ToInt(optarg);
        break;
      case kLambda:
        lm_lambda = std::strtod(optarg, nullptr);
        break;
      case kLambda0:
        lm_lambda0 = std::strtod(optarg, nullptr);
        break;
      case kLog:
        lm_log = true;
        break;
      case kFactor:
        lm_factor = std::strtod(optarg, nullptr);
        break;
      case kSub:
        settings.lmSub = true;
        break;
      case 'l':
        if (!SetPositive("--shingle-length", optarg, shingle_length)) return kExitUsage;
        break;
      case 's':
        if (!SetPositive("--shingle-shift", optarg, shingle_shift)) return kExitUsage;
        break;
      case 'p':
        settings.protectedPattern = optarg;
        break;
      case 'u':
        settings.unprotectedPattern = optarg;
        break;
      case 'd':
        settings.dataPattern = optarg;
        break;
      // Showing all shingles includes the detailed listing, which the passes print only when
      // Detailed is set, so this case runs on into the next.
      case 'a':
        DetailedAll = true;
        [[fallthrough]];
      case 'e':
        Detailed = true;
        break;
      case 'b':
        settings.subtract = true;
        break;
      case 't':
        settings.stopwordFile = optarg;
        break;
      case 'c':
        UpperCase = true;
        break;
      case 'f':
        settings.fromFile = true;
        break;
      case 'm':
        settings.maxThreshold = ToInt(optarg);
        break;
      case kSizeThreshold:
        settings.sizeThreshold = ToInt(optarg);
        break;
      case 'o':
        settings.formula = ToInt(optarg);
        // No formula answers a negative number, so no decision would exist.
        if (settings.formula < 0) {
          std::cerr << "Error; --lm-formula must not be negative: " << optarg << "\n";
          return kExitUsage;
        }
        break;
      case 'v':
        settings.save = true;
        break;
      // Like -z, this acts at once from inside the option loop, so options further right are not
      // looked at.
      case 'x':
        return CalculateProtectedSum(std::cin, std::cout) ? 0 : kExitFailed;
      case 'z': {
        std::cerr << optarg << "\n" << std::strtod(optarg, nullptr) << "\n";
        // How far recall may fall below 1 in the sweep: 0.02 asks for the same 0.98 that
        // EvaluationLine uses.
        const double delta = std::strtod(optarg, nullptr);
        // The second collection is swept only if the tables of the first could be read.
        return CalculateAll(1174, "C2", delta) && CalculateAll(242, "B2", delta) ? 0 : kExitFailed;
      }
      default:
        break;  // getopt has reported the unknown option
    }
  }
  try {
    return Run(settings).Execute();
  } catch (const core::Exception& e) {
    std::cerr << "Error; " << e.what() << "\n";
    return kExitFailed;
  }
}

}  // namespace shingles
