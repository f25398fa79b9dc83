// Little-endian byte access on spans. Reads of outside data go through ByteReader, which never
// reads past the end of its span: a read that would sets `failed` and yields zeros.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace planox {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data, size_t pos = 0) : data_(data), pos_(pos) {
        if (pos_ > data_.size()) {
            pos_ = data_.size();
            failed_ = true;
        }
    }

    uint8_t u8() {
        if (pos_ >= data_.size()) return fail();
        return data_[pos_++];
    }
    uint16_t u16le() {
        if (remaining() < 2) return fail();
        uint16_t v = static_cast<uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    uint32_t u32le() {
        if (remaining() < 4) return fail();
        uint32_t v = static_cast<uint32_t>(data_[pos_]) | static_cast<uint32_t>(data_[pos_ + 1]) << 8 |
                     static_cast<uint32_t>(data_[pos_ + 2]) << 16 | static_cast<uint32_t>(data_[pos_ + 3]) << 24;
        pos_ += 4;
        return v;
    }
    // The next n bytes, or an empty span (and `failed`) when fewer remain.
    std::span<const uint8_t> bytes(size_t n) {
        if (remaining() < n) {
            fail();
            return {};
        }
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    void skip(size_t n) {
        if (remaining() < n) {
            pos_ = data_.size();
            fail();
        } else {
            pos_ += n;
        }
    }

    size_t pos() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    bool at_end() const { return pos_ == data_.size(); }
    bool failed() const { return failed_; }

private:
    uint8_t fail() {
        failed_ = true;
        return 0;
    }

    std::span<const uint8_t> data_;
    size_t pos_;
    bool failed_ = false;
};

// A little-endian word at `at`, whose bytes the caller knows to be there: one load or store on a
// little-endian machine, so hot loops over images use these too.
template <typename Word>
Word load_le(const uint8_t* at) {
    Word v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, at, sizeof v);
    } else {
        for (size_t i = 0; i < sizeof v; ++i) v |= static_cast<Word>(static_cast<Word>(at[i]) << (8 * i));
    }
    return v;
}

template <typename Word>
void store_le(uint8_t* at, Word v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, sizeof v);
    } else {
        for (size_t i = 0; i < sizeof v; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

inline void store_u16le(uint8_t* at, uint16_t v) { store_le(at, v); }
inline void store_u32le(uint8_t* at, uint32_t v) { store_le(at, v); }

inline void append_u16le(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void append_u32le(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace planox
