#pragma once
// The font collection: the system's fonts as fontconfig lists them, plus
// fonts registered from memory (fontconfig cannot load those), with the
// generic family stacks, per-script fallback lists and CSS-style matching by
// weight, style and width.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "richtext/style.hpp"

namespace richtext {

// The bytes of one font file. `id` is a 64-bit identity that renderers key
// their caches on: for a system font file its state on disk (device, inode,
// size and modification time, so an untouched file keeps its id and a
// rewritten one gets another, without the bytes being read), for bytes
// registered from memory their contents.
struct FontBlob {
  std::span<const std::uint8_t> bytes;
  std::uint64_t id = 0;
  // Keeps `bytes` alive unless they are static: the copy of registered
  // bytes, or the read-only mapping of a system font file.
  std::shared_ptr<const void> owner;
};

// One face of a font file.
struct Font {
  std::shared_ptr<const FontBlob> blob;
  std::uint32_t index = 0;
  bool operator==(const Font& o) const { return blob == o.blob && index == o.index; }
};

// A variation axis value in design units, e.g. {'wght', 650}.
struct Variation {
  std::uint32_t tag;
  float value;
  bool operator==(const Variation&) const = default;
};

constexpr std::uint32_t make_tag(char a, char b, char c, char d) {
  return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
         (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

enum class Generic : unsigned char { Serif, SansSerif, Monospace, Cursive, Fantasy, SystemUi, Emoji, Math };

// Parses a generic keyword ("sans-serif", "emoji", ...), ignoring ASCII case.
std::optional<Generic> generic_from_name(std::string_view name);

// One entry of a parsed family list: a family name or a generic keyword.
struct FamilyName {
  std::string name;
  std::optional<Generic> generic;
  bool operator==(const FamilyName&) const = default;
};

// CSS-style family list: commas separate, quotes keep a name literal (so
// "serif" in quotes is a family called serif, not the generic).
std::vector<FamilyName> parse_family_list(std::string_view list);

struct FontQuery {
  float weight = 400;
  FontStyle style = FontStyle::Normal;
  float width = 1;  // stretch ratio
};

// Which system fonts a collection sees.
struct SystemFonts {
  bool enabled = true;
  // A fontconfig configuration file to read instead of the default one
  // (the FONTCONFIG_FILE environment variable also works for the default).
  std::optional<std::string> config_file;
};

struct FaceInfo;
class FontCollectionImpl;

class FontCollection {
 public:
  FontCollection();
  explicit FontCollection(SystemFonts system);
  ~FontCollection();
  FontCollection(FontCollection&&) noexcept;
  FontCollection& operator=(FontCollection&&) noexcept;
  FontCollection(const FontCollection&) = delete;
  FontCollection& operator=(const FontCollection&) = delete;

  // Registers every face of a font file held in memory; the bytes are
  // copied. Returns the families it added a face to, in face order, each
  // once (empty when the data is no font).
  std::vector<std::string> register_fonts(std::span<const std::uint8_t> data);
  // The same for bytes that live as long as the program (embedded fonts):
  // they are not copied.
  std::vector<std::string> register_static_fonts(std::span<const std::uint8_t> data);

  // Every family name, in collection order (registered fonts first).
  std::vector<std::string> family_names() const;
  // Whether a family of this name exists, ignoring ASCII case.
  bool has_family(std::string_view name) const;

  std::vector<std::string> generic_families(Generic g) const;
  void set_generic_families(Generic g, std::vector<std::string> families);

  // Fallback families for an ISO 15924 script key ("Zyyy", "Arab", "Hani").
  std::vector<std::string> fallback_families(std::string_view script_key) const;
  void append_fallback(std::string_view script_key, std::string family);
  void set_fallback(std::string_view script_key, std::vector<std::string> families);

  // The face of `family` closest to the query (CSS font matching: style,
  // then width, then weight), or none when the family does not exist.
  std::optional<Font> match(std::string_view family, const FontQuery& q) const;

  FontCollectionImpl& impl() { return *impl_; }
  const FontCollectionImpl& impl() const { return *impl_; }

 private:
  std::unique_ptr<FontCollectionImpl> impl_;
};

}  // namespace richtext
