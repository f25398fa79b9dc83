// Append records put on container files by a test, as a run that appends would put them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "container/append_record.h"

namespace planox::test {

// The record of an append of `entry` (its bytes, whole) at `offset` of the container at `path`.
AppendRecord append_record_for(const std::filesystem::path& path, uint64_t offset, std::string_view entry);

// Puts `record` on the file, as this process's record; fails the test when it cannot.
void put_append_record(const std::filesystem::path& path, const AppendRecord& record);

}  // namespace planox::test
