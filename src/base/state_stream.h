#pragma once
// Little-endian field writer and bounds-checked reader for save states. Every field is written
// one by one at a fixed width, never as a struct dump. The reader never reads past its buffer:
// a short read yields zeros and marks the stream failed, which the caller turns into a refusal.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/endian.h"

namespace SaveState {

class Writer {
public:
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void f32(float v) { u32(float_bits(v)); }
    void raw(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
    // 16-bit values in bulk: one copy on a little-endian host.
    void u16_array(const uint16_t* p, size_t n) {
        if constexpr (std::endian::native == std::endian::little) {
            raw(reinterpret_cast<const uint8_t*>(p), 2 * n);
        } else {
            for (size_t i = 0; i < n; i++)
                u16(p[i]);
        }
    }
    static void patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    void str(const std::string& s) {
        u16(static_cast<uint16_t>(s.size()));
        raw(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }

private:
    void put(uint64_t v, int n) {
        for (int i = 0; i < n; i++)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), left_(size) {}

    bool ok() const { return ok_; }
    size_t left() const { return left_; }
    // Marks the stream failed with a reason; the first reason wins.
    void fail(const std::string& why) {
        if (ok_)
            error_ = why;
        ok_ = false;
    }
    const std::string& error() const { return error_; }

    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint16_t u16() { return static_cast<uint16_t>(get(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    uint64_t u64() { return get(8); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    float f32() { return bits_float(u32()); }
    bool boolean() {
        uint8_t v = u8();
        if (v > 1)
            fail("a flag holds " + std::to_string(v));
        return v == 1;
    }
    void raw(uint8_t* out, size_t n) {
        if (!take(n)) {
            std::memset(out, 0, n);
            return;
        }
        std::memcpy(out, p_ - n, n);
    }
    // The next n bytes in place, or nullptr (and the stream failed) when fewer are left.
    const uint8_t* take_bytes(size_t n) { return take(n) ? p_ - n : nullptr; }
    void u16_array(uint16_t* out, size_t n) {
        const uint8_t* p = take_bytes(2 * n);
        for (size_t i = 0; i < n; i++)
            out[i] = p ? static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8) : 0;
    }
    std::string str() {
        uint16_t n = u16();
        if (!take(n))
            return {};
        return std::string(reinterpret_cast<const char*>(p_ - n), n);
    }
    // A field that must lie in [lo, hi].
    template <class T> T ranged(T v, T lo, T hi, const char* what) {
        if (v < lo || v > hi) {
            fail(std::string(what) + " out of range (" + std::to_string(v) + ")");
            return lo;
        }
        return v;
    }

private:
    bool take(size_t n) {
        if (!ok_ || n > left_) {
            fail("truncated");
            return false;
        }
        p_ += n;
        left_ -= n;
        return true;
    }
    uint64_t get(int n) {
        if (!take(static_cast<size_t>(n)))
            return 0;
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; i--)
            v = (v << 8) | p_[i - n];
        return v;
    }

    const uint8_t* p_;
    size_t left_;
    bool ok_ = true;
    std::string error_;
};

} // namespace SaveState
