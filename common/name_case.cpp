#include "common/name_case.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace planox {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Closes the directory on every path out.
class DirectoryList {
public:
    explicit DirectoryList(const std::string& path) : dir_(::opendir(path.c_str())) {}
    ~DirectoryList() {
        if (dir_) ::closedir(dir_);
    }
    DirectoryList(const DirectoryList&) = delete;
    DirectoryList& operator=(const DirectoryList&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

}  // namespace

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

NameToOpen find_name_to_open(const std::string& name) {
    struct stat st{};
    // Only a name that is missing is looked up; one that exists but cannot be opened stays itself.
    if (::lstat(name.c_str(), &st) == 0 || errno != ENOENT) return {name};

    const size_t slash = name.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string_view last = std::string_view(name).substr(prefix.size());
    if (last.empty()) return {name};
    DirectoryList dir(prefix.empty() ? std::string(".") : prefix);
    if (!dir.get()) return {name};

    std::string found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!equal_ignoring_ascii_case(entry->d_name, last)) continue;
        if (++matches > 1) return {name, true};  // no guess
        found = entry->d_name;
    }
    return {matches == 1 ? prefix + found : name};
}

}  // namespace planox
