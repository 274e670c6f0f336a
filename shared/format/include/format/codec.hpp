#pragma once
// The compact record encoding: fields in declaration order, no names, no
// tags, no overall length. One value, one byte string.
//
// Declaring a record: list its fields once, in wire order, in a static
// `fields` that ties them; encode and decode come from that list. An
// optional `valid()` refuses a decoded value with DecodeError::InvalidValue.
//
//   struct Punto {
//     PuntoCore core;
//     std::array<std::uint8_t, 64> firma;
//     static auto fields(auto& r) { return std::tie(r.core, r.firma); }
//     bool valid() const { return ...; }   // optional
//     bool operator==(const Punto&) const = default;
//   };
//
//   format::Bytes bytes = format::encode(punto);
//   base::Result<Punto, format::DecodeError> back = format::decode<Punto>(bytes);
//
// Field kinds and their bytes:
//   std::uint8_t, bool            one raw byte (bool: 0 or 1)
//   std::uint16_t/32_t/64_t       LEB128 varint of at most 3 / 5 / 10 bytes
//   std::int32_t, std::int64_t    zigzag, then as the unsigned of that width
//   float                         4 bytes IEEE 754, little-endian
//   std::array<std::uint8_t, N>   the N bytes, no length (other element
//                                 types: each element, no count)
//   std::string                   varint byte length, then UTF-8 bytes
//   std::vector<std::uint8_t>     length-prefixed bytes
//   std::vector<T>                varint count, then each element
//   std::optional<T>              0x00, or 0x01 followed by the value
//   std::variant<A, B, ...>       varint index (32-bit), then the alternative
//   a record (has `fields`)       its fields in order, nothing else
//   an empty struct               nothing (a variant alternative without fields)
//   an enum E                     varint index (32-bit) like a variant of empty
//                                 alternatives; declare the count beside it:
//                                 constexpr std::uint32_t codec_variants(E) { return 2; }
//
// Decoding reads in place, ignores bytes after the record, and never trusts
// a length for memory: texts and byte strings longer than what remains fail
// before allocating; sequences reserve only what the remaining input could
// hold (at most 1 MiB) and grow as elements actually arrive.

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "base/text.hpp"
#include "format/decode_error.hpp"

namespace format {

using Bytes = std::vector<std::uint8_t>;

namespace codec {

template <class T>
concept Record = requires(T& t) { T::fields(t); };

template <class T>
concept Checked = requires(const T& t) {
  { t.valid() } -> std::convertible_to<bool>;
};

template <class T>
concept Enum = std::is_enum_v<T> && requires(T e) {
  { codec_variants(e) } -> std::convertible_to<std::uint32_t>;
};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};

template <class T>
struct is_variant : std::false_type {};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {};

template <class T>
inline constexpr bool dependent_false = false;

// Appends to one growing buffer; cannot fail.
class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}

  void byte(std::uint8_t b) { out_.push_back(b); }
  void raw(const std::uint8_t* p, std::size_t n) { out_.insert(out_.end(), p, p + n); }
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<std::uint8_t>(v));
  }

 private:
  Bytes& out_;
};

// Reads in place; the first failure is kept and every later read fails.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : p_(in.data()), end_(in.data() + in.size()) {}

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  DecodeError error() const { return error_; }

  bool fail(DecodeError e) {
    error_ = e;
    p_ = end_;
    return false;
  }

  bool byte(std::uint8_t& b) {
    if (p_ == end_) return fail(DecodeError::EndOfInput);
    b = *p_++;
    return true;
  }

  bool raw(std::uint8_t* dst, std::size_t n) {
    if (n > remaining()) return fail(DecodeError::EndOfInput);
    if (n) std::memcpy(dst, p_, n);
    p_ += n;
    return true;
  }

  // A varint of `Bits` width: at most ceil(Bits / 7) bytes, and on the last
  // permitted byte only the bits that still fit (which also refuses a
  // continuation bit there). Longer-than-minimal forms are accepted.
  template <int Bits>
  bool varint(std::uint64_t& v) {
    constexpr int max_bytes = (Bits + 6) / 7;
    constexpr unsigned last_max = (1u << (Bits - 7 * (max_bytes - 1))) - 1;
    v = 0;
    for (int i = 0; i < max_bytes; ++i) {
      std::uint8_t b;
      if (!byte(b)) return false;
      if (i == max_bytes - 1 && b > last_max) return fail(DecodeError::MalformedVarint);
      v |= std::uint64_t{b & 0x7Fu} << (7 * i);
      if (!(b & 0x80)) return true;
    }
    return fail(DecodeError::MalformedVarint);  // unreachable: last byte checked above
  }

  // Nesting is bounded by the types, except for recursive ones; this bound
  // keeps a hostile input from exhausting the stack through them.
  bool enter() { return ++depth_ <= 256 || fail(DecodeError::InvalidValue); }
  void leave() { --depth_; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  DecodeError error_ = DecodeError::EndOfInput;
  int depth_ = 0;
};

template <class T>
void put(Writer& w, const T& v);
template <class T>
bool get(Reader& r, T& v);

// One decoder per alternative, indexed by the variant index read.
template <class V, std::size_t... I>
bool get_alternative(Reader& r, V& v, std::size_t index, std::index_sequence<I...>) {
  using Decoder = bool (*)(Reader&, V&);
  static constexpr Decoder decoders[] = {
      [](Reader& rd, V& var) { return get(rd, var.template emplace<I>()); }...};
  return decoders[index](r, v);
}

template <class T>
void put(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.byte(v ? 1 : 0);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    w.byte(v);
  } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t>) {
    w.varint(v);
  } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
    using U = std::make_unsigned_t<T>;
    constexpr int shift = sizeof(T) * 8 - 1;
    w.varint(static_cast<U>(static_cast<U>(v) << 1) ^ static_cast<U>(v >> shift));
  } else if constexpr (std::is_same_v<T, float>) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) w.byte(static_cast<std::uint8_t>(bits >> (8 * i)));
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.varint(v.size());
    w.raw(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
  } else if constexpr (is_array<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      w.raw(v.data(), v.size());
    } else {
      for (const auto& e : v) put(w, e);
    }
  } else if constexpr (is_vector<T>::value) {
    w.varint(v.size());
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      w.raw(v.data(), v.size());
    } else {
      for (const auto& e : v) put(w, e);
    }
  } else if constexpr (is_optional<T>::value) {
    w.byte(v.has_value() ? 1 : 0);
    if (v) put(w, *v);
  } else if constexpr (is_variant<T>::value) {
    w.varint(v.index());
    std::visit([&w](const auto& alt) { put(w, alt); }, v);
  } else if constexpr (Enum<T>) {
    w.varint(static_cast<std::uint64_t>(v));
  } else if constexpr (Record<T>) {
    std::apply([&w](const auto&... f) { (put(w, f), ...); }, T::fields(v));
  } else if constexpr (std::is_empty_v<T>) {
    // no fields, no bytes
  } else {
    static_assert(dependent_false<T>, "type has no compact encoding: declare its fields");
  }
}

template <class T>
bool get(Reader& r, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    std::uint8_t b;
    if (!r.byte(b)) return false;
    if (b > 1) return r.fail(DecodeError::InvalidBool);
    v = b == 1;
    return true;
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return r.byte(v);
  } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t>) {
    std::uint64_t x;
    if (!r.varint<sizeof(T) * 8>(x)) return false;
    v = static_cast<T>(x);
    return true;
  } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
    using U = std::make_unsigned_t<T>;
    std::uint64_t x;
    if (!r.varint<sizeof(T) * 8>(x)) return false;
    U u = static_cast<U>(x);
    v = static_cast<T>((u >> 1) ^ (U{0} - (u & 1)));
    return true;
  } else if constexpr (std::is_same_v<T, float>) {
    std::array<std::uint8_t, 4> b;
    if (!r.raw(b.data(), 4)) return false;
    std::uint32_t bits = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                         std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    v = std::bit_cast<float>(bits);
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    std::uint64_t n;
    if (!r.varint<64>(n)) return false;
    if (n > r.remaining()) return r.fail(DecodeError::EndOfInput);
    v.resize(n);
    r.raw(reinterpret_cast<std::uint8_t*>(v.data()), n);
    if (!base::is_valid_utf8(v)) return r.fail(DecodeError::InvalidText);
    return true;
  } else if constexpr (is_array<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      return r.raw(v.data(), v.size());
    } else {
      for (auto& e : v) {
        if (!get(r, e)) return false;
      }
      return true;
    }
  } else if constexpr (is_vector<T>::value) {
    using E = typename T::value_type;
    // An element that takes no bytes would let a count alone drive the loop.
    static_assert(!std::is_empty_v<E>, "a sequence of fieldless elements has no bounded decoding");
    std::uint64_t n;
    if (!r.varint<64>(n)) return false;
    v.clear();
    if constexpr (std::is_same_v<E, std::uint8_t>) {
      if (n > r.remaining()) return r.fail(DecodeError::EndOfInput);
      v.resize(n);
      return r.raw(v.data(), n);
    } else {
      if (n <= r.remaining()) {
        constexpr std::uint64_t cap = (std::uint64_t{1} << 20) / sizeof(E);
        v.reserve(static_cast<std::size_t>(n < cap ? n : cap));
      }
      for (std::uint64_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<E, bool>) {  // packed: no element reference
          bool b;
          if (!get(r, b)) return false;
          v.push_back(b);
        } else {
          if (!get(r, v.emplace_back())) return false;
        }
      }
      return true;
    }
  } else if constexpr (is_optional<T>::value) {
    std::uint8_t tag;
    if (!r.byte(tag)) return false;
    if (tag > 1) return r.fail(DecodeError::InvalidOptionalTag);
    if (tag == 0) {
      v.reset();
      return true;
    }
    return get(r, v.emplace());
  } else if constexpr (is_variant<T>::value) {
    std::uint64_t index;
    if (!r.varint<32>(index)) return false;
    if (index >= std::variant_size_v<T>) return r.fail(DecodeError::InvalidValue);
    if (!r.enter()) return false;
    bool ok = get_alternative(r, v, static_cast<std::size_t>(index),
                              std::make_index_sequence<std::variant_size_v<T>>{});
    r.leave();
    return ok;
  } else if constexpr (Enum<T>) {
    std::uint64_t index;
    if (!r.varint<32>(index)) return false;
    if (index >= static_cast<std::uint64_t>(codec_variants(T{}))) {
      return r.fail(DecodeError::InvalidValue);
    }
    v = static_cast<T>(index);
    return true;
  } else if constexpr (Record<T>) {
    if (!r.enter()) return false;
    bool ok = std::apply([&r](auto&... f) { return (get(r, f) && ...); }, T::fields(v));
    r.leave();
    if (!ok) return false;
    if constexpr (Checked<T>) {
      if (!v.valid()) return r.fail(DecodeError::InvalidValue);
    }
    return true;
  } else if constexpr (std::is_empty_v<T>) {
    return true;
  } else {
    static_assert(dependent_false<T>, "type has no compact encoding: declare its fields");
  }
}

}  // namespace codec

// Appends the encoding of `value` to `out`.
template <class T>
void encode_to(Bytes& out, const T& value) {
  codec::Writer w(out);
  codec::put(w, value);
}

// The encoding of `value`. Encoding into memory cannot fail.
template <class T>
Bytes encode(const T& value) {
  Bytes out;
  encode_to(out, value);
  return out;
}

// Decodes one `T` from the start of `bytes`; bytes after it are ignored.
template <class T>
base::Result<T, DecodeError> decode(std::span<const std::uint8_t> bytes) {
  codec::Reader r(bytes);
  T value{};
  if (!codec::get(r, value)) return base::Err{r.error()};
  return value;
}

}  // namespace format
