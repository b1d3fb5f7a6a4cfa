#pragma once
// One field list per record, walked in both directions. A module states what its record saves
// with a function template beside the record,
//     template <class V> void visit_fields(V& v, Module::State& s);
// that names each field once, in file order:
//     v(x)                     a field at its own width: bool (one byte, 0 or 1), an 8/16/32/64-bit
//                              integer, a float, or an array of them (byte arrays in one copy)
//     v(x, lo, hi, "what")     a number (or each of an array's) that must lie in [lo, hi]
//     v.bits(x, n, "what")     a number (or each of an array's) that must fit in n bits
//     v.event(h, "what")       a scheduler event handle: -1 or a slot the queue could have
//     v.packed(x, pack, unpack)  a record kept as its register value (pack's result type)
//     v.fixed(vec, n)          a vector of n bytes or 16-bit words (the reader sizes it)
//     v.count(vec, max, "what")  a vector's length (u32, at most max); its elements follow
//     v.check(ok, "why")       a condition on the fields before it, refused with `why` when false
//     v.ok()                   false once the reader has refused the state: stop walking
// FieldWriter appends the fields to a Writer. FieldReader fills them from a Reader (into a staging
// copy of the record) and applies the ranges and checks, so a state that breaks what the code
// relies on is refused before it reaches the machine; the writer ignores them.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "base/state_stream.h"
#include "base/timing.h"

namespace SaveState {

// Far above the dozen events a machine keeps pending: bounds the queue and every handle into it.
constexpr uint32_t MAX_EVENTS = 4096;

namespace Fields {

template <class T> void put(Writer& w, const T& x) {
    if constexpr (std::is_same_v<T, bool>)
        w.boolean(x);
    else if constexpr (std::is_same_v<T, float>)
        w.f32(x);
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 1)
        w.u8(static_cast<uint8_t>(x));
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 2)
        w.u16(static_cast<uint16_t>(x));
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 4)
        w.u32(static_cast<uint32_t>(x));
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 8)
        w.u64(static_cast<uint64_t>(x));
    else
        static_assert(sizeof(T) == 0, "a saved field must be a bool, an integer or a float");
}

template <class T> T get(Reader& r) {
    if constexpr (std::is_same_v<T, bool>)
        return r.boolean();
    else if constexpr (std::is_same_v<T, float>)
        return r.f32();
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 1)
        return static_cast<T>(r.u8());
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 2)
        return static_cast<T>(r.u16());
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 4)
        return static_cast<T>(r.u32());
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 8)
        return static_cast<T>(r.u64());
    else
        static_assert(sizeof(T) == 0, "a saved field must be a bool, an integer or a float");
}

template <class T> constexpr bool is_array = std::is_array_v<T> || requires { std::tuple_size<T>::value; };

// Applies `f` to a field, or to each element of an array field (nested arrays included).
template <class T, class F> void each(T& x, F&& f) {
    if constexpr (is_array<std::remove_const_t<T>>) {
        for (auto& e : x)
            each(e, f);
    } else {
        f(x);
    }
}

template <class T> constexpr bool is_byte_array = false;
template <size_t N> constexpr bool is_byte_array<std::array<uint8_t, N>> = true;
template <size_t N> constexpr bool is_byte_array<uint8_t[N]> = true;

} // namespace Fields

class FieldWriter {
public:
    explicit FieldWriter(Writer& w) : w_(w) {}

    template <class T> void operator()(const T& x) {
        if constexpr (Fields::is_byte_array<T>)
            w_.raw(std::data(x), std::size(x));
        else if constexpr (Fields::is_array<T>)
            for (const auto& e : x)
                (*this)(e);
        else
            Fields::put(w_, x);
    }
    template <class T, class Lo, class Hi> void operator()(const T& x, Lo, Hi, const char*) { (*this)(x); }
    template <class T> void bits(const T& x, int, const char*) { (*this)(x); }
    void event(const Timing::EventHandle& h, const char*) { w_.i64(h.value); }
    template <class T, class Pack, class Unpack> void packed(const T& x, Pack pack, Unpack) {
        Fields::put(w_, pack(x));
    }
    template <class T> void fixed(const std::vector<T>& x, size_t n) {
        assert(x.size() == n);
        if constexpr (std::is_same_v<T, uint16_t>)
            w_.u16_array(x.data(), n);
        else
            w_.raw(x.data(), n);
    }
    template <class T> void count(const std::vector<T>& x, uint32_t, const char*) {
        w_.u32(static_cast<uint32_t>(x.size()));
    }
    void check(bool, const char*) {}
    void check(bool, const char*, int64_t) {}
    bool ok() const { return true; }

private:
    Writer& w_;
};

class FieldReader {
public:
    explicit FieldReader(Reader& r) : r_(r) {}

    template <class T> void operator()(T& x) {
        if constexpr (Fields::is_byte_array<T>)
            r_.raw(std::data(x), std::size(x));
        else if constexpr (Fields::is_array<T>)
            for (auto& e : x)
                (*this)(e);
        else
            x = Fields::get<T>(r_);
    }
    template <class T, class Lo, class Hi> void operator()(T& x, Lo lo, Hi hi, const char* what) {
        Fields::each(x, [&](auto& e) {
            using E = std::remove_reference_t<decltype(e)>;
            e = r_.ranged<E>(Fields::get<E>(r_), static_cast<E>(lo), static_cast<E>(hi), what);
        });
    }
    template <class T> void bits(T& x, int n, const char* what) {
        Fields::each(x, [&](auto& e) {
            using E = std::remove_reference_t<decltype(e)>;
            e = r_.ranged<E>(Fields::get<E>(r_), 0, static_cast<E>((1u << n) - 1), what);
        });
    }
    void event(Timing::EventHandle& h, const char* what) {
        h = Timing::EventHandle{r_.ranged<int64_t>(r_.i64(), -1, MAX_EVENTS, what)};
    }
    template <class T, class Pack, class Unpack> void packed(T& x, Pack pack, Unpack unpack) {
        x = unpack(Fields::get<decltype(pack(x))>(r_));
    }
    template <class T> void fixed(std::vector<T>& x, size_t n) {
        x.resize(n);
        if constexpr (std::is_same_v<T, uint16_t>)
            r_.u16_array(x.data(), n);
        else
            r_.raw(x.data(), n);
    }
    // The length is checked before the vector takes it: a refused state allocates nothing.
    template <class T> void count(std::vector<T>& x, uint32_t max, const char* what) {
        uint32_t n = r_.ranged(r_.u32(), 0u, max, what);
        x.assign(r_.ok() ? n : 0, T{});
    }
    void check(bool ok, const char* why) {
        if (!ok)
            r_.fail(why);
    }
    // Refused with "why value".
    void check(bool ok, const char* why, int64_t value) {
        if (!ok)
            r_.fail(std::string(why) + " " + std::to_string(value));
    }
    bool ok() const { return r_.ok(); }

private:
    Reader& r_;
};

} // namespace SaveState
