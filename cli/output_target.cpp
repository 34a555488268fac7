// SPDX-License-Identifier: MIT
#include "output_target.hpp"

#include "common.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// The temporary output file's name, for the signal handler and exit_with.
// One output is being written at a time.
char temporary_path[PATH_MAX + 64] = "";

// With the default action restored, the raised signal ends the process, so its parent sees a death
// by that signal and not a normal exit.
extern "C" void remove_and_reraise(int sig) {
    remove_temporary_output();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// An empty name means there is nothing to remove; clearing it makes a second call harmless.
void remove_temporary_output() noexcept {
    if (temporary_path[0] != '\0')
        unlink(temporary_path);
    temporary_path[0] = '\0';
}

output_target::output_target(const std::string &path, const std::vector<std::string> &inputs,
                             bool must_seek, bool overwrite)
    : name_(path), final_(path) {
    if (path.empty() || path == "-") {
        if (must_seek)
            throw failure("this output cannot be written to standard output (the format "
                          "seeks in its file): give -o FILE");
        stdout_ = true;
        name_ = "standard output";
        return;
    }
    // stat follows symbolic links: a link to an input is that input.
    struct stat out_st {};
    const bool exists = stat(path.c_str(), &out_st) == 0;
    if (exists) {
        for (const std::string &in : inputs) {
            struct stat in_st {};
            // Standard input may be redirected from a file, so its descriptor is compared too:
            // reading "-" from a.tif while writing a.tif is refused.
            const bool have =
                in == "-" ? fstat(STDIN_FILENO, &in_st) == 0 : stat(in.c_str(), &in_st) == 0;
            if (have && same_file(in_st, out_st))
                throw failure(fmt::format("the output '{}' is the input file{}; writing it "
                                          "would destroy the input (choose another -o)",
                                          path, in == path ? "" : " '" + in + "'"));
        }
    }
    if (exists && !S_ISREG(out_st.st_mode)) {
        if (S_ISDIR(out_st.st_mode))
            throw failure(fmt::format("the output '{}' is a directory", path));
        if (must_seek)
            throw failure(fmt::format("the output '{}' is not a regular file (a device or a "
                                      "pipe), and this format must seek in its file",
                                      path));
        // Returns ahead of the overwrite test, so a device or a pipe needs no -overwrite; temp_
        // stays empty, which makes commit() do nothing.
        return; // a device or a pipe, written directly
    }
    if (exists && !overwrite)
        throw failure(fmt::format("the output '{}' exists: give -overwrite to replace it", path));
    if (exists) {
        // rename() would replace a symbolic link itself, so the link is resolved and the temporary
        // file sits beside its target.
        if (char *real = realpath(path.c_str(), nullptr)) {
            final_ = real;
            std::free(real);
        }
        // Drops the file type and keeps the permission bits: 0100644 becomes 0644.
        mode_ = out_st.st_mode & 07777;
    }
    // The process id keeps simultaneous runs on one output apart.
    temp_ = final_ + ".geolocate-" + std::to_string(getpid()) + ".tmp";
    // >= leaves room for the terminating null, which the copy below includes.
    if (temp_.size() >= sizeof temporary_path)
        throw failure(fmt::format("cannot open '{}' for writing: {}", path,
                                  std::strerror(ENAMETOOLONG)));
    // The name is complete before the handlers that read it are installed.
    std::memcpy(temporary_path, temp_.c_str(), temp_.size() + 1);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(sig, remove_and_reraise);
}

output_target::~output_target() {
    // temp_ is empty for a direct output and after commit().
    if (!temp_.empty())
        remove_temporary_output(); // not committed
}

void output_target::commit() {
    if (temp_.empty())
        return;
    if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
        // Saved first, since the unlink in the cleanup may change errno.
        const int err = errno;
        remove_temporary_output();
        temp_.clear();
        throw failure(fmt::format("cannot write to {}: {}", name_, std::strerror(err)));
    }
    // Both names are cleared, so neither a later signal nor the destructor tries to remove a file
    // that has been renamed.
    temporary_path[0] = '\0';
    temp_.clear();
}

} // namespace cli
