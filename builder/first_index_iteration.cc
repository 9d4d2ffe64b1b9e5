/*
 * Adapts the first-index builder to the iteration interface, so a caller can run it through a
 * TIterationIndex pointer without seeing the concrete class. Construction hands the manager's
 * settings to the builder once, and the overridden calls then forward to it. Only the document
 * counters travel back, added to the manager after a file list is built.
 */
#include "builder/first_index_iteration.h"

#include "builder/first_index.h"
#include "builder/settings.h"
#include "core/cp1251.h"

namespace builder {
namespace {

class TFirstIndexIteration : public TIterationIndex {
 public:
  explicit TFirstIndexIteration(TManagerIndex& m)
      : m_(m), fi_(m.IniSL, m.FMainIndexFolder, m.FFeatSyncPath) {
    fi_.MaxDocCount = m.FMaxDocCount;
    fi_.CreateTermDopIndex = m.FCreateTermDopIndex;
    fi_.CreateTreeDopIndex = m.FCreateTreeDopIndex;
    fi_.CreateRubrDopIndex = m.FCreateRubrDopIndex;
    fi_.AvgLemCount = m.FAvgLem;
    fi_.AvgFormCount = m.FAvgForm;
    fi_.CreateLemIndex = m.FCreateLemIndex;
    fi_.CreateFormIndex = m.FCreateFormIndex;
    fi_.CreateTermIndex = m.FCreateTermIndex;
    fi_.CreateFromHtm = m.FCreateFromHtm;
    // One folder serves for both result and temporary files.
    fi_.ResFileDir = fi_.TempFileDir = m.FTempFolder;
    fi_.BulkList = m.FBulkList;
    fi_.Zud = m.FZud;
    fi_.ProtocolLog = m.FLog;
    fi_.ProcessFile = m.FProcessFile;
    fi_.AbzPosIncrement = m.FAbzPosIncrement;
    fi_.ZipFileNamePostfix = m.FZipFileNamePostfix;
    fi_.ZipFileNamePrefix = m.FZipFileNamePrefix;
    fi_.RealFileNamePostfix = m.FRealFileNamePostfix;
    fi_.RealFileNamePrefix = m.FRealFileNamePrefix;
    fi_.NotifySearcher = m.FNotifySearcher;
    fi_.LoadSessionDate = m.FLoadSessionDate;
    // These two flags are read straight from the ini list, not from manager fields.
    fi_.RecalcLemSlfRank = SettingNotOff(m.IniSL, "RecalcLemSlfRank", TTrim::kYes);
    fi_.SaveDocTextToDat = SettingNotOff(m.IniSL, "SaveDocTextToIndex", TTrim::kYes);
    // -1 in the manager becomes 0 here; any other id, such as 5, passes unchanged.
    fi_.ClassId = m.FClassId == -1 ? 0 : m.FClassId;
    fi_.MaxHtmSize = m.FMaxHtmSize;
    fi_.CreateSentIndex = m.FCreateSentIndex;
    fi_.MakeNewLemByHttp = m.FMakeNewLemByHttp;
    if (!m.FQuorvyIni.empty()) fi_.AddQuorvy(m.FQuorvyIni);
    // The three lists are matched by index, so prefixes and postfixes need an entry for each name.
    for (int i = 0; i < m.ZoneNames().Count(); ++i)
      fi_.AddZone(m.ZoneNames()[i], m.ZonePrefixes()[i], m.ZonePostfixes()[i]);
  }
  void DelAllFilesInTempDir() override { fi_.DelAllFilesInTempDir(); }
  void CreateIndexFileList(int prev_last_good_step) override {
    fi_.CreateIndexFileList(prev_last_good_step);
    // Adds to the running totals: 10 already there plus 3 from the builder gives 13.
    m_.ZudDocsAdded += fi_.ZudDocsAdded;
    m_.ZudDocsDropped += fi_.ZudDocsDropped;
  }

 private:
  // Held by reference, so the manager must outlive this object.
  TManagerIndex& m_;
  TFirstIndex fi_;
};

}  // namespace

std::unique_ptr<TIterationIndex> MakeFirstIndexIteration(TManagerIndex& manager) {
  return std::make_unique<TFirstIndexIteration>(manager);
}

}  // namespace builder
