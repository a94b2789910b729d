#pragma once

#include <exception>

namespace tempiro {

// The errno an exception stands for, where a function that promises not to
// throw turns one into a failure: a system error of the system's own
// categories gives its code, anything else (running out of memory above all,
// which is what a run can meet) gives ENOMEM, and so does a code of 0.
int ErrorOf(const std::exception_ptr& thrown);

}  // namespace tempiro
