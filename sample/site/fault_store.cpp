/*
 * Parses fault descriptions from query parameters and keeps one fault per path under a mutex.
 * ParseFault chooses the mode, then reads optional bounded numbers over the defaults in Fault.
 * Take returns the fault for a path and counts down its remaining uses, erasing it when the count
 * reaches zero.
 */
#include "fault_store.h"

#include <Poco/NumberParser.h>

namespace SampleSite {
namespace {

bool ReadNumber(const QueryParams& params, const std::string& name, long min, long max,
                long& value, std::string& error) {
  // An absent parameter leaves value unchanged and counts as success, so the default in Fault
  // stays.
  if (!HasQueryValue(params, name)) return true;
  const std::string text = QueryValue(params, name);
  Poco::Int64 parsed = 0;
  // Non-numbers and values outside [min, max] are both rejected with the same message.
  if (!Poco::NumberParser::tryParse64(text, parsed) || parsed < min || parsed > max) {
    error = "Invalid number (name = '" + name + "', value = '" + text + "').";
    return false;
  }
  value = static_cast<long>(parsed);
  return true;
}

}  // namespace

std::optional<Fault> ParseFault(const QueryParams& params, std::string& error) {
  Fault fault;
  // An absent mode means "status".
  const std::string mode = QueryValue(params, "mode", "status");
  if (mode == "status") {
    fault.mode = Fault::Mode::Status;
  } else if (mode == "drop") {
    fault.mode = Fault::Mode::Drop;
  } else if (mode == "slow") {
    fault.mode = Fault::Mode::Slow;
  } else {
    error = "Unknown mode (mode = '" + mode + "').";
    return std::nullopt;
  }
  // Status is read into a long and narrowed only after every parameter is valid.
  long status = fault.status;
  // The checks short-circuit, so the error names only the first bad parameter. The bounds 1L << 30
  // and 1L << 20 are 1073741824 and 1048576.
  if (!ReadNumber(params, "status", 100, 599, status, error) ||
      !ReadNumber(params, "times", 1, 1000000, fault.remaining, error) ||
      !ReadNumber(params, "bytes", 0, 1L << 30, fault.dropAfter, error) ||
      !ReadNumber(params, "chunk", 1, 1L << 20, fault.chunkBytes, error) ||
      !ReadNumber(params, "delay_ms", 0, 10000, fault.delayMs, error)) {
    return std::nullopt;
  }
  fault.status = static_cast<int>(status);
  return fault;
}

void FaultStore::Set(const std::string& path, const Fault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_[path] = fault;
}

std::optional<Fault> FaultStore::Take(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = faults_.find(path);
  if (found == faults_.end()) return std::nullopt;
  // The copy is taken before the countdown, so the caller sees the count as it was before this
  // use.
  Fault fault = found->second;
  // With times=2, the first Take returns 2 and leaves 1, and the second returns 1 and erases the
  // fault. A count that is not positive is never erased here.
  if (found->second.remaining > 0 && --found->second.remaining == 0) faults_.erase(found);
  return fault;
}

void FaultStore::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

}  // namespace SampleSite
