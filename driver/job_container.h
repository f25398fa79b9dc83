// The container as a job's console shows it: the author prompt, the message of every outcome of
// opening and appending, and the signals held while an entry is written.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "container/append_entry.h"
#include "container/container_file.h"

namespace planox {

// Checks or creates the job's container (the author from KTBUSR, USER, or the prompt) and holds it
// open in `container`. RESULT_OK, or RESULT_FILE after its message.
Result open_job_container(ContainerFile& container, const std::string& name);

// Appends one entry and, once it is whole, prints `done_line` (its "Data size" line). SIGINT,
// SIGTERM and SIGHUP wait until then: the run ends by them only between entries, with its console
// output written and its container flushed to the disk. RESULT_OK, or RESULT_FILE after its message.
Result append_job_entry(ContainerFile& container, const EntryBytes& entry, std::string_view done_line);

// The end of a run: its container, when one was appended to, is flushed to the disk once.
void finish_container_run();

}  // namespace planox
