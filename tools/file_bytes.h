// Whole files in memory: the inspector reads containers and MAG files in one piece.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace planox::tools {

// The bytes of the regular file `path`, or empty with `error` set to the reason.
std::optional<std::vector<uint8_t>> read_file_bytes(const std::string& path, std::string& error);

// Creates or replaces `path` with `bytes`. False with `error` set when any step fails.
bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// Makes the directory `dir` unless it is one already. False with `error` set otherwise.
bool make_directory(const std::string& dir, std::string& error);

}  // namespace planox::tools
