#include "tests/support/append_records.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/file_handle.h"
#include "container/append_intent.h"

namespace planox::test {

AppendRecord append_record_for(const std::filesystem::path& path, uint64_t offset, std::string_view entry) {
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    AppendRecord record;
    record.inode = info.st_ino;
    record.device = info.st_dev;
    record.offset = offset;
    record.length = static_cast<uint32_t>(entry.size());
    const EntryLayout* layout = entry.empty() ? nullptr : entry_layout(static_cast<uint8_t>(entry[0]));
    record.first_count = std::min(entry.size(), layout ? layout->fixed_bytes : size_t{1});
    std::copy_n(entry.begin(), record.first_count, record.first.begin());
    return record;
}

void put_append_record(const std::filesystem::path& path, const AppendRecord& record) {
    FileHandle file(path.string(), O_RDWR);
    ASSERT_TRUE(file.is_open()) << path;
    ASSERT_TRUE(write_append_record(file.fd(), record)) << path;
}

}  // namespace planox::test
