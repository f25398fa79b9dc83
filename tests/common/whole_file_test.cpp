// The one whole-file reader: a regular file into one block of its size, a pipe in pieces until it
// ends, and a read that fails said as such.
#include "common/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "common/file_handle.h"
#include "tests/support/run_program.h"

namespace planox {
namespace {

std::string text_of(const WholeFile& file) { return std::string(file.bytes.begin(), file.bytes.end()); }

TEST(WholeFile, ReadsRegularFilesOfAnySizeWhole) {
    test::TempDir dir;
    // Sizes around the read piece and the block a regular file is read into.
    for (size_t size : {size_t{0}, size_t{1}, size_t{32767}, size_t{32768}, size_t{65537}, size_t{300000}}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        test::write_file(dir / "f", bytes);
        FileHandle file((dir / "f").string(), O_RDONLY);
        const WholeFile got = read_whole_file(file.fd());
        EXPECT_EQ(got.status, WholeFileStatus::ok) << size;
        EXPECT_EQ(text_of(got), bytes) << size;
    }
}

TEST(WholeFile, ReadsAPipeToItsEnd) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string bytes(200000, 'p');
    std::thread writer([&] {
        for (size_t at = 0; at < bytes.size();) {
            ssize_t put = write(fds[1], bytes.data() + at, std::min<size_t>(4096, bytes.size() - at));
            if (put <= 0) break;
            at += static_cast<size_t>(put);
        }
        close(fds[1]);
    });
    const WholeFile got = read_whole_file(fds[0]);
    writer.join();
    close(fds[0]);
    EXPECT_EQ(got.status, WholeFileStatus::ok);
    EXPECT_EQ(text_of(got), bytes);
}

TEST(WholeFile, AReadThatFailsIsUnreadable) {
    test::TempDir dir;
    FileHandle directory(dir.path().string(), O_RDONLY | O_DIRECTORY);
    const WholeFile got = read_whole_file(directory.fd());
    EXPECT_EQ(got.status, WholeFileStatus::unreadable);
    EXPECT_TRUE(got.bytes.empty());

    std::string error;
    EXPECT_FALSE(read_file_bytes((dir / "missing").string(), error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace planox
