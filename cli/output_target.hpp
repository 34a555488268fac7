// SPDX-License-Identifier: MIT
// The one law for every file the tool writes (tables, grid checks,
// GeoTIFFs): where the bytes go while they are written, and when the final
// name appears.
//
// - An output that is one of the run's inputs (the same device and inode,
//   through any symbolic link) is refused before anything is written.
// - A regular file, or a name that does not exist yet, is written under a
//   temporary name beside it (same directory, so the rename stays on one
//   file system and replaces the file, not a link to it) and renamed to its
//   final name by commit(). Until then, and whatever ends the run (an error,
//   SIGINT, SIGTERM, SIGHUP, SIGQUIT), the final name keeps what it held
//   before; the temporary file is removed.
// - Standard output ("-" or "") and a device or a pipe are written directly
//   (they have no final name to protect), unless the format must seek in its
//   file (a GeoTIFF), which refuses them.
// - Without overwrite, an existing final name is refused, as gdalwarp
//   refuses without -overwrite.
#pragma once

#include <string>
#include <vector>

namespace cli {

class output_target {
  public:
    output_target(const std::string &path, const std::vector<std::string> &inputs,
                  bool must_seek, bool overwrite);
    ~output_target();
    output_target(const output_target &) = delete;
    output_target &operator=(const output_target &) = delete;

    // Standard output: the caller writes to stdout.
    bool is_stdout() const { return stdout_; }
    // The name to write under now: the temporary name, or the path itself
    // for a device or a pipe.
    const std::string &write_path() const { return temp_.empty() ? final_ : temp_; }
    // The name the user gave, for messages.
    const std::string &name() const { return name_; }
    // The permissions the written file should get (those of the file it
    // replaces); 0 when there is none.
    unsigned mode() const { return mode_; }
    // Renames the temporary file to its final name; throws failure when it
    // fails (the temporary file is then removed). Nothing for a direct output.
    void commit();

  private:
    std::string name_, final_, temp_;
    bool stdout_ = false;
    unsigned mode_ = 0;
};

// Removes the temporary output file, if any; safe in a signal handler.
void remove_temporary_output() noexcept;

} // namespace cli
