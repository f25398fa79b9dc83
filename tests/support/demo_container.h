// The demo container as `make demo` makes it (every kind of job of samples/demo.rsp), made once
// per test program, and where its entries lie.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace planox::test {

const std::string& demo_container();

// The offset of each entry of a sound container, in order.
std::vector<size_t> entry_offsets(const std::string& container);

}  // namespace planox::test
