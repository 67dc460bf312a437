/*
 * Implements the test helpers declared in test_support.hpp: a temporary directory that deletes
 * itself, a shell-free process runner, an environment-variable guard, binary file reading and
 * writing, a libzip archive builder and base64 encoding through libsodium. ScratchDir and
 * ScopedEnv undo in their destructors what their constructors created or changed. make_zip builds
 * its archive inside its own ScratchDir and reads the bytes back before that directory is removed,
 * so callers only ever see the archive as a string.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace ovra::updater::testing {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovra-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place with a unique suffix and creates the
    // directory; the string's buffer is writable through data(), so the final name is read back
    // from the same string.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers point into argv's own strings, so argv must outlive the spawn; the const_cast
    // only satisfies posix_spawn's char* array type, and the nullptr pushed next is the terminator
    // it requires.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 0, 1 and 2 are reopened on /dev/null in the child, so the program neither waits
    // for input nor writes into the test output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0] and returns an error number rather than -1 on
    // failure; no shell is involved, so arguments need no quoting.
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal has no exit status and also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // The old value is captured before it is changed so the destructor can restore it; a variable
    // set to an empty string still counts as set.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    // Puts back the captured value, or removes the variable if there was none before.
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // Copies the whole stream; a file that cannot be opened gives an empty string.
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    // Binary mode writes the bytes unchanged, with no line-ending translation.
    out << content;
}

std::vector<std::string> names_in(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::string make_zip(const std::vector<ZipEntry>& entries) {
    ScratchDir dir;
    const auto path = dir.path() / "release.zip";
    int error = 0;
    // ZIP_TRUNCATE starts a fresh archive even if the path already exists.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        ADD_FAILURE() << "zip_open failed";
        return {};
    }
    for (const auto& entry : entries) {
        // A name ending in '/' becomes a directory entry and its content is not added.
        if (!entry.name.empty() && entry.name.back() == '/') {
            zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* source =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index =
            zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
        if (entry.symlink) {
            // The Unix mode in the upper 16 bits of the external attributes marks the entry as a
            // symbolic link with all permission bits, and unzippers on Unix take its content as
            // the link target.
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, 0120777u << 16);
        }
    }
    EXPECT_EQ(zip_close(archive), 0);
    // zip_close is what writes the archive to disk, so the read must come after it.
    return read_file(path);
}

std::string base64_encode(const std::string& bytes) {
    // libsodium's encoder, so that the decoder under test is checked against
    // an independent implementation.
    const std::size_t size =
        sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(size, '\0');
    sodium_bin2base64(out.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(size - 1);  // the terminating NUL
    return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    // Each char becomes one byte value, so the text can be handed to APIs that take bytes.
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace ovra::updater::testing
