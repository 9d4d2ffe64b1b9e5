// A collection index made from part of the bundled sample the way operators
// make one: the documents packed into archives, analysed by Tolvask,
// indexed by Pembrik_cns (merge off) and put under the server folder's
// index folder with the collection's name dictionary. Needs the
// dictionaries named by VOSTREL_DICTS.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "server/tests/server_fixture.h"

namespace server::testing {

// The list the builder reads: "id TAB archive/member" for every pre-index
// text, the id being the document's place in the sorted sample subset.
inline constexpr char kSampleListScript[] = R"PY(
import sys, os, zipfile
sample, arch, out = sys.argv[1], sys.argv[2], sys.argv[3]
docs = []
for root, _, files in os.walk(sample):
    for f in files:
        docs.append(os.path.relpath(os.path.join(root, f), sample))
docs.sort()
ids = {os.path.splitext(d.replace('/', '_'))[0] + '.pre': i + 1 for i, d in enumerate(docs)}
lines = []
for root, _, files in os.walk(arch):
    for f in files:
        if f.endswith('pre.zip'):
            z = os.path.join(root, f)
            for m in zipfile.ZipFile(z).namelist():
                lines.append((ids[m], z + '/' + m))
lines.sort()
with open(out, 'w') as o:
    for i, p in lines:
        o.write('%d\t%s\n' % (i, p))
)PY";

// What the demo sets up (scripts/lib.sh): the pipeline writes each
// document's title and date into its header ("NNNhdr.zip", beside the
// source the sample's archives bring), the builder stores the three fields
// with each document and the server shows them.
inline constexpr char kSampleRoadBuilderSettings[] =
    "HDR_DOC_FIELD=Title\nHDR_DOC_FIELD=Date\nHDR_DOC_FIELD=Source\n"
    "FEAT_HDR_INFO=,DOC_DATE,Date,0,,D\nFEAT_HDR_INFO=,SOURCE,Source,0,,S\n"
    "SaveDocFileName=TRUE\n";
inline constexpr char kSampleRoadServerSettings[] =
    "DocZglField=Title\nDocDateField=Date\nDocSrcField=Source\n";

// Builds srv's idx/IDX_1 from the documents under srv's "road/sample" (one
// folder a package, ids by sorted path from 1) and links the morphology
// library and the dictionaries beside the program ("Pelgor", "dicts").
// Fails the test (fatally) when a step fails.
inline void BuildRoadIndex(const TServerFolder& srv, const std::string& dicts) {
  namespace fs = std::filesystem;
  const std::string w = srv.Dir() + "/road";
  ASSERT_EQ(0, RunWait({"/bin/bash", std::string(VOSTREL_SOURCE_DIR) + "/scripts/pack_sample.sh",
                        w + "/in", "4", w + "/sample"}));

  fs::copy_file(TOLVASK_EXE, w + "/Tolvask");
  srv.Write("road/Tolvask.ini",
            "FindFilesInSubdir=TRUE\nPLMCreate=TRUE\nPRECreate=TRUE\n"
            "TitleHDRTag=Title\nDateHDRTag=Date\n"
            "MorphDLLPath=" MORPH_SO_DIR "\nMorphVocsPath=" +
                dicts + "\n");
  ASSERT_EQ(0, RunWait({w + "/Tolvask", w + "/in"}));

  srv.Write("road/list.py", kSampleListScript);
  ASSERT_EQ(
      0, RunWait({"/usr/bin/python3", w + "/list.py", w + "/sample", w + "/in", w + "/list.txt"}));
  srv.Write("road/build.ini",
            std::string("IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\n"
                        "SaveDocDateLoad=FALSE\n") +
                kSampleRoadBuilderSettings + "FEAT_SYNC_PATH=" + w + "/sync\n");
  fs::create_directories(w + "/out");
  ASSERT_EQ(0, RunWait({PEMBRIK_EXE, "-ini", w + "/build.ini", "-i", w + "/list.txt", "-o",
                        w + "/out", "-temp", w + "/work"}));
  ASSERT_TRUE(fs::exists(w + "/work/Iter_1/idx_descr.txt"));

  // The index folder and the collection's name dictionary (which the merge
  // step installs when it runs) under the server's index folder.
  fs::remove_all(srv.Dir() + "/idx/IDX_1");
  fs::rename(w + "/work/Iter_1", srv.Dir() + "/idx/IDX_1");
  fs::copy_file(w + "/sync/feat_srt_name.dat", srv.Dir() + "/idx/feat_idx_name.dat");
  fs::copy_file(w + "/sync/feat_srt_name.spg", srv.Dir() + "/idx/feat_idx_name.spg");
  fs::create_directory_symlink(MORPH_SO_DIR, srv.Dir() + "/Pelgor");
  fs::create_directory_symlink(dicts, srv.Dir() + "/dicts");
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
