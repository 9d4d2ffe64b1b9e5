// query_translate: prints the internal operator text of a query and its
// translation. Text on the command line and on output is UTF-8.
//
//   query_translate [--user] [--coef C] [--zone Z] [--onlylem] [--stopwords]
//                   [--morph DIR --dicts DIR] [--index MAINDIR] [--resolve] QUERY|--stdin
//
// --user parses with the plain-word language alone; --index opens the main
// index folder as a collection (an empty one otherwise); --resolve also
// turns the names into feature ids. Exit status 0, or 2 on bad arguments
// or a failure (message on standard error).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/pelgor_dic.h"
#include "core/string_list.h"
#include "index/text/web_text.h"
#include "query/name_lookup.h"
#include "query/query_parser.h"

namespace {

int Usage() {
  std::cerr << "usage: query_translate [--user] [--coef C] [--zone Z] [--onlylem] [--stopwords]\n"
               "       [--morph DIR --dicts DIR] [--index MAINDIR] [--resolve] QUERY|--stdin\n";
  return 2;
}

int Run(int argc, char** argv) {
  namespace fs = std::filesystem;
  bool user = false, resolve = false;
  std::string morph_dir, dicts, index_dir, text;
  query::TReqArgs args;
  args.SoftOrCoef = 0.5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument("missing value of " + a);
      return argv[++i];
    };
    if (a == "--user") {
      user = true;
    } else if (a == "--coef") {
      args.SoftOrCoef = idx::StrToFloatDef2(next(), 0.5);
    } else if (a == "--zone") {
      args.CurrZone = std::stoi(next());
    } else if (a == "--onlylem") {
      args.OnlyLemReq = true;
    } else if (a == "--stopwords") {
      args.ReqExtParams |= 1 | query::kReqExtStopWord;
    } else if (a == "--morph") {
      morph_dir = next();
    } else if (a == "--dicts") {
      dicts = next();
    } else if (a == "--index") {
      index_dir = next();
    } else if (a == "--resolve") {
      resolve = true;
    } else if (a == "--stdin") {
      std::stringstream ss;
      ss << std::cin.rdbuf();
      text = ss.str();
    } else if (!a.empty() && a[0] == '-' && a.size() > 1 && text.empty() && i + 1 < argc) {
      return Usage();
    } else {
      text = a;
    }
  }
  if (text.empty()) return Usage();

  // Without an index folder the collection is an empty one in a temporary
  // folder, removed at the end.
  std::string tmp;
  if (index_dir.empty()) {
    char tmpl[] = "/tmp/query_translate.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    tmp = tmpl;
    index_dir = tmp + "/main";
    fs::create_directories(index_dir);
    fs::create_directories(tmp + "/prog/BROMMEL");
  }
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      if (!dir.empty()) fs::remove_all(dir, ec);
    }
  } cleanup{tmp};
  const std::string prog = tmp.empty() ? fs::current_path().string() : tmp + "/prog";
  core::TStringList ini, conn;
  conn.Add("PID=" + std::to_string(::getpid()));
  collection::TManyNearSearcher ns(prog + "/Vostrel.ini", ini, conn, 100, index_dir, prog);

  std::unique_ptr<core::TPelgorDic> morph;
  if (!morph_dir.empty()) {
    morph = std::make_unique<core::TPelgorDic>("/", morph_dir, dicts);
    if (morph->Open() != 0)
      throw std::runtime_error("cannot open the morphology library in " + morph_dir);
    args.MF = morph->AsCallback();
  }
  core::TStringList warnings;
  args.Warnings = &warnings;
  query::TQueryParser parser(ns);
  int32_t words = 0;
  std::string trans;
  const std::string q = core::Utf8ToAnsi(text);
  std::string res =
      user ? parser.CreateReq(q, args, words, trans) : parser.CreateReqNL(q, args, words, trans);
  if (resolve) res = query::ResolveNames(ns, res, args.SoftOrCoef, args.MF, nullptr);
  std::cout << core::AnsiToUtf8(res) << "\n";
  std::cout << "translation: " << core::AnsiToUtf8(trans) << "\n";
  std::cout << "words: " << words << "\n";
  for (int i = 0; i < warnings.Count(); ++i)
    std::cout << "warning: " << core::AnsiToUtf8(warnings[i]) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "query_translate: " << e.what() << "\n";
    return 2;
  }
}
