#pragma once

// Table rows by name: every GoogleTest table here is an array of structs with
// a `name` member, which names the row's test and shows the row in failure
// messages.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tempiro::test_support {

// The name generator of INSTANTIATE_TEST_SUITE_P: the row's `name`.
struct RowName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& row) const {
        return std::string(row.param.name);
    }
};

// Shows a row by its name instead of its bytes. GoogleTest looks PrintTo up
// in the row type's namespace, so a test file brings this one in with a
// using-declaration (`using test_support::PrintTo;`).
template <typename Row>
requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

}  // namespace tempiro::test_support
