#pragma once

#include "run_settings.h"

namespace tempiro::cli {

// Converts one source into its destination through the core's run, "-" on
// either side being the standard stream, and, when that fails, says why in
// one line on standard error. Returns whether the file was converted.
bool RunJob(const Job& job, const RunSettings& settings);

}  // namespace tempiro::cli
