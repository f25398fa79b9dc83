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
    record.offset = offset;
    record.length = static_cast<uint32_t>(entry.size());
    record.first_count = std::min(entry.size(), record.first.size());
    std::copy_n(entry.begin(), record.first_count, record.first.begin());
    return record;
}

void put_append_record(const std::filesystem::path& path, const AppendRecord& record) {
    FileHandle file(path.string(), O_RDWR);
    ASSERT_TRUE(file.is_open()) << path;
    ASSERT_TRUE(write_append_record(file.fd(), record)) << path;
}

}  // namespace planox::test
