// SPDX-License-Identifier: MIT
#include "zip_archive.hpp"

#include "common.hpp"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <zlib.h>

#ifdef GEOLOCATE_CLI_ZIP
#include <unzip.h>
#endif

namespace cli::zip {

// Recognises zip files, splits /vsizip/ paths and reads members out of an archive through minizip.
// The first two functions are the same in every build; the others have two versions chosen by
// GEOLOCATE_CLI_ZIP, and without it an attempt to list or read ends in a failure. Each listing or
// read opens the archive afresh and closes it through archive_handle, so no state is kept between
// calls. The size limit applies to a member once unzipped and, if those bytes are gzip, again once
// gunzipped.
bool is_zip(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    char magic[4] = {};
    const bool zip = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "PK\3\4", 4) == 0;
    std::fclose(f);
    return zip;
}

// The outputs are left alone when the prefix is missing. With "a.zipped/b.zip/c" after the prefix,
// the first ".zip" is followed by "p" and passed over, so the archive is "a.zipped/b.zip" and the
// member "c".
bool split_vsizip(const std::string &path, std::string &archive, std::string &member) {
    const std::string prefix = "/vsizip/";
    if (path.rfind(prefix, 0) != 0)
        return false;
    const std::string rest = path.substr(prefix.size());
    // The archive ends at the first ".zip" followed by "/" or the end
    // (GDAL's own rule for a path without braces).
    for (std::size_t at = rest.find(".zip"); at != std::string::npos;
         at = rest.find(".zip", at + 1)) {
        const std::size_t end = at + 4;
        if (end == rest.size() || rest[end] == '/') {
            archive = rest.substr(0, end);
            member = end == rest.size() ? "" : rest.substr(end + 1);
            return true;
        }
    }
    // With no ".zip" ending a path component, the whole rest counts as the archive, and opening it
    // decides whether it is one.
    archive = rest;
    member.clear();
    return true;
}

#ifdef GEOLOCATE_CLI_ZIP

namespace {

// A gzipped member's bytes gunzipped, within max_bytes.
std::string gunzip(const std::string &data, std::size_t max_bytes, const std::string &where) {
    z_stream z{};
    // Adding 16 to the window bits tells zlib to expect a gzip header and trailer, not a zlib one.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        throw failure(fmt::format("{}: cannot start gzip decompression", where));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buf[1 << 16];
    int st = Z_OK;
    while (st != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        // When the input ends early, inflate can make no progress and returns Z_BUF_ERROR, so a
        // truncated stream ends in the failure below and not in an endless loop.
        st = inflate(&z, Z_NO_FLUSH);
        if (st != Z_OK && st != Z_STREAM_END) {
            inflateEnd(&z);
            throw failure(fmt::format("{}: not a complete gzip stream", where));
        }
        out.append(buf, sizeof buf - z.avail_out);
        // Checked after each block, so out passes the limit by at most one 64 KiB buffer before
        // the failure.
        if (out.size() > max_bytes) {
            inflateEnd(&z);
            throw failure(
                fmt::format("{} holds more than {} MiB once decompressed", where, max_bytes >> 20));
        }
    }
    inflateEnd(&z);
    return out;
}

} // namespace

bool available() { return true; }

namespace {

// A failed open throws from the constructor, so the destructor never sees a null handle; after
// that, a thrown failure closes the archive too. Copies are deleted because two of them would
// close the same handle twice.
struct archive_handle {
    unzFile f;
    explicit archive_handle(const std::string &path) : f(unzOpen64(path.c_str())) {
        if (f == nullptr)
            throw failure(fmt::format("cannot open '{}' as a zip archive", path));
    }
    ~archive_handle() { unzClose(f); }
    archive_handle(const archive_handle &) = delete;
    archive_handle &operator=(const archive_handle &) = delete;
};

std::string current_name(unzFile f, unz_file_info64 &info) {
    char name[4096];
    if (unzGetCurrentFileInfo64(f, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return {};
    return name;
}

} // namespace

std::vector<std::string> members(const std::string &archive) {
    archive_handle a(archive);
    std::vector<std::string> out;
    for (int st = unzGoToFirstFile(a.f); st == UNZ_OK; st = unzGoToNextFile(a.f)) {
        unz_file_info64 info{};
        out.push_back(current_name(a.f, info));
    }
    return out;
}

std::string read_member(const std::string &archive, const std::string &member,
                        std::size_t max_bytes) {
    archive_handle a(archive);
    const std::string where = fmt::format("'{}' in '{}'", member, archive);
    // The 1 asks for a case-sensitive match. The call also makes the member current, and the info,
    // open and read calls below act on the current member, so it must come first.
    if (unzLocateFile(a.f, member.c_str(), 1) != UNZ_OK)
        throw failure(fmt::format("'{}' has no member '{}'", archive, member));
    unz_file_info64 info{};
    current_name(a.f, info);
    // The declared size allows an early refusal before anything is unpacked. It is only what the
    // archive says, so the loop below counts the real bytes as well.
    if (info.uncompressed_size > max_bytes)
        throw failure(fmt::format("{} holds {} bytes, more than {} MiB: too large for a "
                                  "product's metadata",
                                  where, info.uncompressed_size, max_bytes >> 20));
    if (unzOpenCurrentFile(a.f) != UNZ_OK)
        throw failure(fmt::format("cannot read {}", where));
    std::string data;
    char buf[1 << 16];
    for (;;) {
        const int got = unzReadCurrentFile(a.f, buf, sizeof buf);
        if (got < 0) {
            unzCloseCurrentFile(a.f);
            throw failure(
                fmt::format("cannot read {}: a corrupt archive (minizip error {})", where, got));
        }
        if (got == 0)
            break;
        data.append(buf, static_cast<std::size_t>(got));
        if (data.size() > max_bytes) {
            unzCloseCurrentFile(a.f);
            throw failure(fmt::format("{} holds more than {} MiB", where, max_bytes >> 20));
        }
    }
    // minizip reports a CRC mismatch when a fully read member is closed, so this status has to be
    // checked before the data is used.
    if (unzCloseCurrentFile(a.f) != UNZ_OK)
        throw failure(fmt::format("cannot read {}: its checksum does not match", where));
    // The gzip signature decides, not the member's name. The casts matter where char is signed:
    // 0x8b would otherwise compare as -117.
    if (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
        static_cast<unsigned char>(data[1]) == 0x8b)
        return gunzip(data, max_bytes, where);
    return data;
}

#else

bool available() { return false; }

namespace {
// Being noreturn, it lets the two functions below end without a return value.
[[noreturn]] void no_zip(const std::string &archive) {
    throw failure(fmt::format("'{}' is a zip archive, and this geolocate was built without zip "
                              "support (Debian's libminizip-dev); unzip it and give the folder",
                              archive));
}
} // namespace

std::vector<std::string> members(const std::string &archive) { no_zip(archive); }

std::string read_member(const std::string &archive, const std::string &, std::size_t) {
    no_zip(archive);
}

#endif

} // namespace cli::zip
