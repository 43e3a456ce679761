// A test-side view of a ZIP archive's records, read field by field with
// positioned reads, so the writer's bytes can be checked against the format
// without trusting the reader under test, also in sparse archives of many
// gigabytes. Only archives without a comment are read.
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zipview {

// The 30 fixed bytes of a local header in file order, then the name and extra field. Values are
// kept raw: nothing checks the signature, and a 32-bit size of 0xFFFFFFFF stays as it is, with the
// real value in the Zip64 block inside extra.
struct Local {
    std::uint32_t signature = 0;
    std::uint16_t version = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc = 0, packed = 0, size = 0;
    std::uint16_t nameLength = 0, extraLength = 0;
    std::string name;
    std::vector<std::uint8_t> extra;
};

// A central header: 46 fixed bytes, then name, extra field and comment. Of the comment only the
// length is kept, which is needed to reach the next header. As in Local, 32-bit sizes and offsets
// are not replaced by their Zip64 values.
struct Central {
    std::uint32_t signature = 0;
    std::uint16_t madeBy = 0, version = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc = 0, packed = 0, size = 0;
    std::uint16_t nameLength = 0, extraLength = 0, commentLength = 0, disk = 0, internal = 0;
    std::uint32_t external = 0, offset = 0;
    std::string name;
    std::vector<std::uint8_t> extra;
};

// The 56 fixed bytes of the Zip64 end record. rest is the record's own length field, which leaves
// out the signature and itself: 56 - 12 = 44 for a record with nothing appended.
struct Zip64End {
    std::uint32_t signature = 0;
    std::uint64_t rest = 0;
    std::uint16_t madeBy = 0, version = 0;
    std::uint32_t disk = 0, directoryDisk = 0;
    std::uint64_t entriesHere = 0, entries = 0, size = 0, offset = 0;
};

// The 20 bytes just before the end record; offset says where the Zip64 end record starts, counted
// from the start of the file.
struct Locator {
    std::uint32_t signature = 0, disk = 0;
    std::uint64_t offset = 0;
    std::uint32_t disks = 0;
};

// The 22 bytes that close the archive. In a Zip64 archive its counts and offsets may be mere
// markers, so use the accessors of Archive for the effective values.
struct End {
    std::uint32_t signature = 0;
    std::uint16_t disk = 0, directoryDisk = 0, entriesHere = 0, entries = 0;
    std::uint32_t size = 0, offset = 0;
    std::uint16_t commentLength = 0;
};

// Reads a little-endian number of up to 8 bytes from the highest byte down: 50 4B with width 2
// gives 0x4B, then 0x4B50. at() throws when the field runs past the buffer, so a truncated record
// fails loudly.
inline std::uint64_t le(const std::vector<std::uint8_t>& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// The end records are read once on construction, and headers are read on demand through the same
// descriptor. It is a snapshot: size and end records do not follow later changes to the file.
class Archive {
public:
    explicit Archive(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
        struct stat st;
        ::fstat(fd_, &st);
        size_ = static_cast<std::uint64_t>(st.st_size);
        readEnd();
    }
    ~Archive() { ::close(fd_); }
    // A copy would share the descriptor, and both destructors would close it.
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    std::uint64_t size() const { return size_; }
    const End& end() const { return end_; }
    const std::optional<Zip64End>& zip64() const { return zip64_; }
    const std::optional<Locator>& locator() const { return locator_; }
    // This and the next two take the Zip64 record whenever there is one, even if the end record's
    // own field is not a marker.
    std::uint64_t entries() const { return zip64_ ? zip64_->entries : end_.entries; }
    std::uint64_t directoryOffset() const { return zip64_ ? zip64_->offset : end_.offset; }
    std::uint64_t directorySize() const { return zip64_ ? zip64_->size : end_.size; }

    // pread leaves the file position alone, so reads can come in any order from const methods. It
    // may return less than asked, hence the loop; the end of the file or an error throws, so the
    // caller gets all count bytes or none.
    std::vector<std::uint8_t> bytes(std::uint64_t at, std::size_t count) const {
        std::vector<std::uint8_t> b(count);
        std::size_t got = 0;
        while (got < count) {
            ssize_t n = ::pread(fd_, b.data() + got, count - got, static_cast<off_t>(at + got));
            if (n <= 0) throw std::runtime_error("short read");
            got += static_cast<std::size_t>(n);
        }
        return b;
    }

    // Every central header, in order.
    std::vector<Central> central() const {
        // Loads the directory alone, never the file data, so memory follows the number of entries
        // and not the archive's size.
        std::vector<std::uint8_t> d = bytes(directoryOffset(), static_cast<std::size_t>(directorySize()));
        std::vector<Central> out;
        std::size_t at = 0;
        // Runs by the recorded count, not by signatures, so a count that is too high makes le()
        // throw once the directory is used up. Wrong signatures are left for the caller to
        // compare.
        for (std::uint64_t i = 0; i < entries(); ++i) {
            Central c;
            c.signature = static_cast<std::uint32_t>(le(d, at, 4));
            c.madeBy = static_cast<std::uint16_t>(le(d, at + 4, 2));
            c.version = static_cast<std::uint16_t>(le(d, at + 6, 2));
            c.flags = static_cast<std::uint16_t>(le(d, at + 8, 2));
            c.method = static_cast<std::uint16_t>(le(d, at + 10, 2));
            c.time = static_cast<std::uint16_t>(le(d, at + 12, 2));
            c.date = static_cast<std::uint16_t>(le(d, at + 14, 2));
            c.crc = static_cast<std::uint32_t>(le(d, at + 16, 4));
            c.packed = static_cast<std::uint32_t>(le(d, at + 20, 4));
            c.size = static_cast<std::uint32_t>(le(d, at + 24, 4));
            c.nameLength = static_cast<std::uint16_t>(le(d, at + 28, 2));
            c.extraLength = static_cast<std::uint16_t>(le(d, at + 30, 2));
            c.commentLength = static_cast<std::uint16_t>(le(d, at + 32, 2));
            c.disk = static_cast<std::uint16_t>(le(d, at + 34, 2));
            c.internal = static_cast<std::uint16_t>(le(d, at + 36, 2));
            c.external = static_cast<std::uint32_t>(le(d, at + 38, 4));
            c.offset = static_cast<std::uint32_t>(le(d, at + 42, 4));
            c.name.assign(d.begin() + static_cast<long>(at + 46), d.begin() + static_cast<long>(at + 46 + c.nameLength));
            auto e = d.begin() + static_cast<long>(at + 46 + c.nameLength);
            c.extra.assign(e, e + c.extraLength);
            // The next header follows directly: with a 5-byte name and no extra field or comment
            // it is 51 bytes on.
            at += 46u + c.nameLength + c.extraLength + c.commentLength;
            out.push_back(std::move(c));
        }
        return out;
    }

    // The offset is that of the header itself, from Central::offset or, where that is 0xFFFFFFFF,
    // from the entry's Zip64 extra block.
    Local local(std::uint64_t at) const {
        std::vector<std::uint8_t> h = bytes(at, 30);
        Local l;
        l.signature = static_cast<std::uint32_t>(le(h, 0, 4));
        l.version = static_cast<std::uint16_t>(le(h, 4, 2));
        l.flags = static_cast<std::uint16_t>(le(h, 6, 2));
        l.method = static_cast<std::uint16_t>(le(h, 8, 2));
        l.time = static_cast<std::uint16_t>(le(h, 10, 2));
        l.date = static_cast<std::uint16_t>(le(h, 12, 2));
        l.crc = static_cast<std::uint32_t>(le(h, 14, 4));
        l.packed = static_cast<std::uint32_t>(le(h, 18, 4));
        l.size = static_cast<std::uint32_t>(le(h, 22, 4));
        l.nameLength = static_cast<std::uint16_t>(le(h, 26, 2));
        l.extraLength = static_cast<std::uint16_t>(le(h, 28, 2));
        // A second read, because the two lengths are known only from the fixed part. Their sum is
        // formed as size_t and can reach 131070, beyond 16 bits.
        std::vector<std::uint8_t> rest = bytes(at + 30, std::size_t{l.nameLength} + l.extraLength);
        l.name.assign(rest.begin(), rest.begin() + l.nameLength);
        l.extra.assign(rest.begin() + l.nameLength, rest.end());
        return l;
    }

private:
    void readEnd() {
        if (size_ < 22) throw std::runtime_error("too short");
        // Taking the last 22 bytes as the end record holds only without an archive comment; one
        // would shift the record forward and these fields would be read from the wrong place.
        std::vector<std::uint8_t> e = bytes(size_ - 22, 22);
        end_.signature = static_cast<std::uint32_t>(le(e, 0, 4));
        end_.disk = static_cast<std::uint16_t>(le(e, 4, 2));
        end_.directoryDisk = static_cast<std::uint16_t>(le(e, 6, 2));
        end_.entriesHere = static_cast<std::uint16_t>(le(e, 8, 2));
        end_.entries = static_cast<std::uint16_t>(le(e, 10, 2));
        end_.size = static_cast<std::uint32_t>(le(e, 12, 4));
        end_.offset = static_cast<std::uint32_t>(le(e, 16, 4));
        end_.commentLength = static_cast<std::uint16_t>(le(e, 20, 2));
        // Too small for a locator before the end record, as with an empty archive of 22 bytes;
        // without this check size_ - 42 would wrap around.
        if (size_ < 22 + 20) return;
        std::vector<std::uint8_t> l = bytes(size_ - 42, 20);
        // No locator is the normal case for a plain archive, so both optionals stay empty and the
        // accessors fall back to end_.
        if (le(l, 0, 4) != 0x07064B50) return;
        Locator loc;
        loc.signature = 0x07064B50;
        loc.disk = static_cast<std::uint32_t>(le(l, 4, 4));
        loc.offset = le(l, 8, 8);
        loc.disks = static_cast<std::uint32_t>(le(l, 16, 4));
        locator_ = loc;
        // The locator's offset is followed as it stands; if it points beyond the file, bytes()
        // throws and construction fails.
        std::vector<std::uint8_t> z = bytes(loc.offset, 56);
        Zip64End r;
        r.signature = static_cast<std::uint32_t>(le(z, 0, 4));
        r.rest = le(z, 4, 8);
        r.madeBy = static_cast<std::uint16_t>(le(z, 12, 2));
        r.version = static_cast<std::uint16_t>(le(z, 14, 2));
        r.disk = static_cast<std::uint32_t>(le(z, 16, 4));
        r.directoryDisk = static_cast<std::uint32_t>(le(z, 20, 4));
        r.entriesHere = le(z, 24, 8);
        r.entries = le(z, 32, 8);
        r.size = le(z, 40, 8);
        r.offset = le(z, 48, 8);
        zip64_ = r;
    }

    int fd_ = -1;
    std::uint64_t size_ = 0;
    End end_;
    // On a constructed Archive this and locator_ are either both set or both empty.
    std::optional<Zip64End> zip64_;
    std::optional<Locator> locator_;
};

}  // namespace zipview
