// SPDX-License-Identifier: MIT
#include "metadata_file.hpp"

#include "common.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <sys/stat.h>
#include <zlib.h>

namespace cli {

namespace {

// zlib's message for the stream's error, without the file name it starts
// with; empty when there is none.
std::string gz_error(gzFile f, const std::string &path) {
    int code = Z_OK;
    std::string why = gzerror(f, &code);
    if (code == Z_OK)
        return {};
    if (code == Z_ERRNO)
        return std::strerror(errno);
    if (why.rfind(path + ": ", 0) == 0)
        why.erase(0, path.size() + 2);
    return why;
}

} // namespace

std::string read_metadata_file(const std::string &path, size_t max_bytes) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw failure(fmt::format("'{}' is a directory, not a metadata file", path));
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr)
        throw failure(fmt::format("cannot open '{}': {}", path,
                                  errno ? std::strerror(errno) : "out of memory"));
    std::string data;
    char buf[1 << 16];
    for (;;) {
        const int got = gzread(f, buf, sizeof buf);
        if (got < 0) {
            const std::string why = gz_error(f, path);
            gzclose(f);
            throw failure(fmt::format("cannot read '{}': {}", path, why));
        }
        if (got == 0)
            break;
        // Checked before the bytes are kept: a gzip bomb stops here, at the
        // cap, not when the memory runs out.
        if (data.size() + static_cast<size_t>(got) > max_bytes) {
            gzclose(f);
            throw failure(fmt::format("'{}' holds more than {} MiB once decompressed: too large "
                                      "for a product's metadata (a corrupt or hostile file?)",
                                      path, max_bytes >> 20));
        }
        data.append(buf, static_cast<size_t>(got));
    }
    // A gzip stream cut short reads as a clean end; zlib says so only here.
    const std::string why = gz_error(f, path);
    gzclose(f);
    if (!why.empty())
        throw failure(fmt::format("cannot read '{}': {}", path, why));
    return data;
}

void require_xml(const std::string &data, const std::string &path) {
    size_t at = 0;
    if (data.compare(0, 3, "\xEF\xBB\xBF") == 0)
        at = 3;
    while (at < data.size() && (data[at] == ' ' || data[at] == '\t' || data[at] == '\n' ||
                                data[at] == '\r'))
        ++at;
    if (at < data.size() && data[at] == '<')
        return;
    const auto starts = [&](const char *magic, size_t n) {
        return data.size() >= n && std::memcmp(data.data(), magic, n) == 0;
    };
    std::string what = "its first bytes are not XML";
    if (data.empty())
        what = "it is empty";
    else if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
        what = "it is a TIFF raster (a DEM or an image?), not XML metadata";
    else if (starts("PK\3\4", 4))
        what = "it is a zip archive";
    throw failure(fmt::format("'{}' is not an XML metadata file: {}", path, what));
}

} // namespace cli
