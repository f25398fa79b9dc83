#include "driver/job_container.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/console.h"
#include "common/messages.h"
#include "common/name_field.h"
#include "common/text_encoding.h"

namespace planox {

namespace {

constexpr int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// What this run knows of its container from one job to the next.
AppendMemo& run_memo() {
    static AppendMemo memo;
    return memo;
}

// Keeps the signals that end a run from arriving while an entry is half written. One that came
// meanwhile acts when this ends, after the console output is out and the container is on the disk.
class HeldSignals {
public:
    HeldSignals() {
        sigemptyset(&held_);
        for (int signal : HELD_SIGNALS) sigaddset(&held_, signal);
        sigprocmask(SIG_BLOCK, &held_, &before_);
    }
    ~HeldSignals() {
        sigset_t pending;
        sigpending(&pending);
        for (int signal : HELD_SIGNALS)
            if (sigismember(&pending, signal) && !sigismember(&before_, signal)) {
                flush_console();
                sync_container_run(run_memo());
                break;
            }
        sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t held_{}, before_{};
};

// The header keeps an author's first 31 bytes; like a name in an entry, it is cut where a
// Shift-JIS character ends.
std::string header_author(const FieldName& author) { return author.bytes.substr(0, author.cut(AUTHOR_MAX_BYTES)); }

// The author of a new container: KTBUSR, else USER (set but empty counts), else typed. The
// header is read as Shift-JIS, so a UTF-8 name goes in as its Shift-JIS form; a typed one that has
// none is asked for again.
std::string author_of_new_container(const std::string& name) {
    const char* value = std::getenv("KTBUSR");
    if (value == nullptr) value = std::getenv("USER");
    if (value != nullptr)
        return header_author(lacks_sjis_form(value) ? FieldName(value, false) : FieldName(name_in_sjis(value)));
    std::optional<std::string> typed;
    for (;;) {
        write_err(format_message(msg::AUTHOR_PROMPT, Name{name}));
        if ((typed = read_sjis_line())) break;
        write_err(msg::AUTHOR_NOT_IN_SJIS);
    }
    typed->resize(std::min(typed->size(), std::strlen(typed->c_str())));  // a typed NUL ends the name
    return header_author(*typed);
}

Result refuse(const char* message, const std::string& name) {
    write_err(format_message(message, Name{name}));
    return RESULT_FILE;
}

}  // namespace

Result open_job_container(ContainerFile& container, const std::string& name) {
    container.memo = &run_memo();
    switch (ensure_container(container, name, [&name] { return author_of_new_container(name); })) {
        case ContainerStatus::ok: return RESULT_OK;
        case ContainerStatus::created:
            write_out(format_message(msg::CONTAINER_CREATED, Name{name}, SjisText{container.author}));
            return RESULT_OK;
        case ContainerStatus::not_zr7: return refuse(msg::NOT_A_ZR7_FILE, name);
        case ContainerStatus::header_not_written: return refuse(msg::HEADER_NOT_WRITTEN, name);
        case ContainerStatus::cannot_open: break;
    }
    return refuse(msg::CANNOT_OPEN_CONTAINER, name);
}

Result append_job_entry(ContainerFile& container, const EntryBytes& entry, std::string_view done_line) {
    HeldSignals held;
    const AppendOutcome outcome = append_entry(container, entry);
    if (outcome.cut_bytes > 0)
        write_err(format_message(msg::PARTIAL_TAIL_REMOVED, Name{container.name},
                                 static_cast<unsigned long>(outcome.cut_bytes),
                                 static_cast<unsigned long>(outcome.cut_at)));
    switch (outcome.status) {
        case AppendStatus::ok: write_out(done_line); return RESULT_OK;
        case AppendStatus::cannot_open: return refuse(msg::CANNOT_OPEN_CONTAINER, container.name);
        case AppendStatus::damaged:
            write_err(format_message(msg::CONTAINER_DAMAGED, Name{container.name},
                                     static_cast<unsigned long>(outcome.damage_at)));
            return RESULT_FILE;
        case AppendStatus::write_error: break;
    }
    return refuse(msg::WRITE_ERROR, container.name);
}

void finish_container_run() { sync_container_run(run_memo()); }

}  // namespace planox
