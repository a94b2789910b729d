#pragma once

#include "run_settings.h"

namespace tempiro::cli {

// Converts one source into its destination and, when that fails, says why in
// one line on standard error. Named files go through the core's locked
// conversion; "-" on either side converts between descriptors instead.
// Returns whether the file was converted.
bool RunJob(const Job& job, const RunSettings& settings);

}  // namespace tempiro::cli
