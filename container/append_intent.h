// The append records of a container, kept as extended attributes of the container file itself:
// a record names its file by being on it, needs no write access to the file's directory, and on
// a journalling file system reaches the disk no later than the entry bytes written after it. Each
// process writes one attribute of its own, which its next append overwrites, so a run takes its
// record off without the lock and never another run's. Where the file system keeps no such
// attributes, appends go on unrecorded.
#pragma once

#include <cstdint>
#include <vector>

#include "container/append_record.h"

namespace planox {

// Writes this process's record on the open file: false when the file system keeps no such
// attribute or refuses this one (no space for it, say).
bool write_append_record(int fd, const AppendRecord& record);

// Takes this process's record off the file, at the end of a run.
void drop_append_record(int fd);

// Every append record on the file, of any process.
std::vector<AppendRecord> read_append_records(int fd);

// Takes every append record off the file. Only under the exclusive lock: there each record
// describes an append that finished, or one whose run died and whose tail was dealt with.
void remove_append_records(int fd);

// True when a record on the open file accounts for the fault of its walk: the whole entries end
// at `fault_at`, the file is `size` bytes long, and what lies between is an append left unfinished.
bool unfinished_append(int fd, uint64_t inode, uint64_t fault_at, uint64_t size);

}  // namespace planox
