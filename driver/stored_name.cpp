#include "driver/stored_name.h"

#include "common/console.h"
#include "common/messages.h"
#include "common/text_encoding.h"

namespace planox {

namespace {

inline constexpr char ROOT = '/';

}  // namespace

FieldName stored_name(std::string_view name) {
    // Only "/" ends a part here: in an absolute Linux name a "\" belongs to the part it stands in,
    // and may be the second byte of a Shift-JIS character.
    if (!name.empty() && name.front() == ROOT) name = name.substr(name.rfind(ROOT) + 1);
    if (lacks_sjis_form(name)) return FieldName(name, false);
    return FieldName(name_in_sjis(name));
}

void warn_if_not_sjis(const FieldName& stored, const std::string& shown) {
    if (!stored.sjis) write_err(format_message(msg::NAME_NOT_IN_SJIS, Name{shown}));
}

}  // namespace planox
