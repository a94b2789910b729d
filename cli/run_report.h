#pragma once

#include <string>

#include "convert_file.h"
#include "run_settings.h"

namespace tempiro::cli {

// What the program says about a file it converted, beyond a failure: that a
// file asked to declare its rate declared none, that no line of it had the
// layout this program converts (it was copied unchanged, which is what was
// asked, but rarely what was meant), and with --verbose the figures of the
// run. Failures are reported where they happen; a failed run says nothing here.
void ReportRun(const Job& job, const RunSettings& settings, const ConvertOutcome& outcome);

// "x.sub -> y.sub", the standard streams by what they are: how --verbose
// names a conversion.
std::string JobHeading(const Job& job);

}  // namespace tempiro::cli
