// The name an entry stores for a file the job read, and the warning when it cannot be stored as
// the Shift-JIS text every reader of the fields expects.
#pragma once

#include <string>
#include <string_view>

#include "common/name_field.h"

namespace planox {

// An absolute name is stored as its last part ("/home/me/pics/title.mag" as "title.mag"): the first
// 16 bytes of a whole path name no picture. A relative name is stored as given. The bytes are the
// name's Shift-JIS form; a name that has none keeps its own bytes, marked as such.
FieldName stored_name(std::string_view name);

// Says on standard error that the file `shown` is stored under its own bytes, when it is.
void warn_if_not_sjis(const FieldName& stored, const std::string& shown);

}  // namespace planox
