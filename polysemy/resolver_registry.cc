/*
 * Keeps the bindings in a vector whose last element is the one in use. Init moves a known pair to
 * the end or loads a new one and appends it; UnInit and Current look only at the end.
 */
#include "polysemy/resolver_registry.h"

#include <sys/stat.h>

#include <iostream>

namespace polysemy {

int TResolverRegistry::Init(const std::string& settingsFile, const std::string& thesaurusDir) {
  {
    std::unique_lock lock(mutex_);
    for (size_t i = 0; i < bindings_.size(); ++i) {
      if (bindings_[i].settingsFile == settingsFile && bindings_[i].thesaurusDir == thesaurusDir) {
        // Taken out before the erase shifts the later elements, then appended to become the
        // current one.
        TBinding b = std::move(bindings_[i]);
        bindings_.erase(bindings_.begin() + static_cast<std::ptrdiff_t>(i));
        ++b.references;
        bindings_.push_back(std::move(b));
        return 0;
      }
    }
  }
  struct stat st;
  // Tested first, so a missing settings file is reported without loading the thesaurus.
  if (stat(settingsFile.c_str(), &st) != 0) return -1;
  std::shared_ptr<const TThesTree> tree;
  try {
    tree = std::make_shared<const TThesTree>(thesaurusDir);
  } catch (const std::exception& e) {
    std::cerr << "Error; Init: " << e.what() << "\n";
    return -2;
  }
  TPolysemySettings settings;
  std::string why;
  switch (ReadPolysemySettings(settingsFile, settings, why)) {
    case TSettingsStatus::kOk:
      break;
    case TSettingsStatus::kMissingFile:
      return -1;
    case TSettingsStatus::kBadValue:
      std::cerr << "Error; Init: " << settingsFile << ": " << why << "\n";
      return -3;
  }
  // The load ran without the lock, so calls to Current were not held up by it.
  auto resolver = std::make_shared<const TOutStat>(std::move(tree), settings);
  std::unique_lock lock(mutex_);
  bindings_.push_back({settingsFile, thesaurusDir, 1, std::move(resolver)});
  return 0;
}

void TResolverRegistry::UnInit() {
  std::unique_lock lock(mutex_);
  if (bindings_.empty()) return;
  // Dropping the last reference puts the binding before it back in use.
  if (--bindings_.back().references <= 0) bindings_.pop_back();
}

std::shared_ptr<const TOutStat> TResolverRegistry::Current() const {
  std::shared_lock lock(mutex_);
  return bindings_.empty() ? nullptr : bindings_.back().resolver;
}

}  // namespace polysemy
