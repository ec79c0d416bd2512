/*
 * Estimates a run of the flash file through an enable mode on a background thread and gives each
 * caller that asks for the same mode the same shared future.
 */
#include "flash/run_estimates.h"

#include "fQuickIni/fQuickIni.h"
#include "vcl/vcl.h"

namespace tarnock {
namespace {

// A run of `file` through `mode`, as For gives it.
std::shared_ptr<const RunEstimate> EstimateFile(const FlashFile& file, uint16_t mode) {
  const auto image = std::make_unique<FlashImage>();
  try {
    TfQIni ini;
    if (LoadFlashBytes(ini, file.bytes, *image) != 0) return nullptr;
  } catch (const vcl::EConvertError&) {
    return nullptr;
  }
  auto estimate = std::make_shared<RunEstimate>(EstimateRun(*image, mode));
  if (estimate->result != 0 || estimate->conversionError || estimate->afterLoaderMs <= 0) {
    return nullptr;
  }
  return estimate;
}

}  // namespace

RunEstimates::Estimate RunEstimates::For(uint16_t mode) {
  const std::lock_guard lock(mutex_);
  // Adds an entry only for a mode not asked for before, so a second call starts no second thread;
  // the lock covers the lookup and the start.
  auto [at, added] = estimates_.try_emplace(mode);
  if (added)
    at->second = std::async(std::launch::async, EstimateFile, std::cref(*file_), mode).share();
  return at->second;
}

}  // namespace tarnock
