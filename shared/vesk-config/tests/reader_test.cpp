// Reading records from a value tree and from text. The common table holds
// documents on which both readers must agree; the text reader's own cases
// follow.

#include <functional>
#include <random>
#include <span>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vesk_config/config.hpp"

namespace vesk_config {
namespace {

using nlohmann::json;
using Check = std::function<void(const VeskConfig&)>;

// One document and the outcome both readers must reach on it. An empty `error` means success, and
// only then does `check` run; otherwise the error message must match exactly.
struct Case {
  const char* name;
  std::string doc;
  std::string error;  // empty: the read succeeds and `check` holds
  // The default check wants an untouched record, so a row with neither error nor check asserts
  // that its document changes nothing: `{"x": 1}`, `{"ai": []}` and `{"agente": {"concedido_en":
  // -0}}` all read as the defaults.
  Check check = [](const VeskConfig& c) { EXPECT_EQ(c, VeskConfig{}); };
};

// The message for a value of the wrong kind. `found` brings its own quotes or backticks:
// type_err("integer `5`", "struct VeskConfig") gives "invalid type: integer `5`, expected struct
// VeskConfig".
std::string type_err(const std::string& found, const std::string& expected) {
  return "invalid type: " + found + ", expected " + expected;
}
// The message for a value of the right kind outside the range of its field. For a u8, 256 and -1
// end here, while 92.0 is a type error although its value would fit.
std::string value_err(const std::string& found, const std::string& expected) {
  return "invalid value: " + found + ", expected " + expected;
}

// Built once and shared by both tests. A row belongs here only if json::parse accepts its
// document, since the value test parses it unguarded and a syntax error would throw, and only if
// both readers give the same message. Repeated keys, surplus array elements and malformed text
// therefore have tests of their own further down.
const std::vector<Case>& common_cases() {
  static const std::vector<Case> cases = {
      {"empty object", "{}", ""},
      {"empty array", "[]", ""},
      {"only foreign keys", R"({"x": 1, "LANG": null, "y": [[{}]]})", ""},
      {"string as record", R"("x")", type_err(R"(string "x")", "struct VeskConfig")},
      {"number as record", "5", type_err("integer `5`", "struct VeskConfig")},
      {"boolean as record", "true", type_err("boolean `true`", "struct VeskConfig")},
      {"null as record", "null", type_err("null", "struct VeskConfig")},
      {"entrada object", R"({"entrada": {"rueda_raton": "natural"}})", "",
       [](const VeskConfig& c) {
         // Comparing the whole record, not just the one field, also shows that no other field
         // moved.
         VeskConfig want;
         want.entrada.rueda_raton = "natural";
         EXPECT_EQ(c, want);
       }},
      {"entrada array", R"({"entrada": ["natural"]})", "",
       [](const VeskConfig& c) {
         // In array form the position picks the field: element 0 is `rueda_raton`. An array
         // shorter than the record is accepted, and the field it doesn't reach stays empty.
         EXPECT_EQ(c.entrada.rueda_raton, "natural");
         EXPECT_EQ(c.entrada.rueda_touchpad, "");
       }},
      {"key differing in case is foreign", R"({"Lang": 5})", ""},
      {"lang null", R"({"lang": null})", type_err("null", "a string")},
      {"u8 zero", R"({"pelto_opacidad": 0})", "", [](const VeskConfig& c) { EXPECT_EQ(c.pelto_opacidad, 0); }},
      {"u8 max", R"({"pelto_opacidad": 255})", "", [](const VeskConfig& c) { EXPECT_EQ(c.pelto_opacidad, 255); }},
      {"u8 256", R"({"pelto_opacidad": 256})", value_err("integer `256`", "u8")},
      {"u8 300", R"({"pelto_opacidad": 300})", value_err("integer `300`", "u8")},
      // "-0" is the integer zero, for every width.
      {"u8 minus zero", R"({"pelto_opacidad": -0})", "", [](const VeskConfig& c) { EXPECT_EQ(c.pelto_opacidad, 0); }},
      {"u32 minus zero", R"({"wallpaper_interval_hours": -0})", "",
       [](const VeskConfig& c) { EXPECT_EQ(c.wallpaper_interval_hours, 0u); }},
      {"u64 minus zero", R"({"agente": {"concedido_en": -0}})", ""},
      {"u8 negative", R"({"pelto_opacidad": -1})", value_err("integer `-1`", "u8")},
      {"u8 float 92.0", R"({"pelto_opacidad": 92.0})", type_err("floating point `92.0`", "u8")},
      {"u8 float 1e2", R"({"pelto_opacidad": 1e2})", type_err("floating point `100.0`", "u8")},
      {"u8 string", R"({"pelto_opacidad": "92"})", type_err(R"(string "92")", "u8")},
      {"u32 max", R"({"wallpaper_interval_hours": 4294967295})", "",
       [](const VeskConfig& c) { EXPECT_EQ(c.wallpaper_interval_hours, 4294967295u); }},
      {"u32 overflow", R"({"wallpaper_interval_hours": 4294967296})", value_err("integer `4294967296`", "u32")},
      {"u64 max", R"({"cuota": {"historias": 18446744073709551615}})", "",
       [](const VeskConfig& c) { EXPECT_EQ(c.cuota.historias, 18446744073709551615ull); }},
      {"u64 negative", R"({"cuota": {"historias": -1}})", value_err("integer `-1`", "u64")},
      {"usize float", R"({"ai": {"semantic": {"dim": 1.5}}})", type_err("floating point `1.5`", "usize")},
      {"usize sequence in order", R"({"agente": {"escritorios": [3, 1, 3]}})", "",
       [](const VeskConfig& c) { EXPECT_EQ(c.agente.escritorios, (std::vector<std::size_t>{3, 1, 3})); }},
      {"usize sequence negative", R"({"agente": {"escritorios": [1, -2]}})", value_err("integer `-2`", "usize")},
      {"sequence not array", R"({"agente": {"autoridades": "a"}})", type_err(R"(string "a")", "a sequence")},
      {"optional boolean null", R"({"agente": {"observe": null}})", "",
       [](const VeskConfig& c) { EXPECT_EQ(c.agente.observe, std::nullopt); }},
      {"optional boolean true", R"({"agente": {"observe": true}})", "",
       [](const VeskConfig& c) { EXPECT_EQ(c.agente.observe, true); }},
      {"optional boolean false", R"({"agente": {"observe": false}})", "",
       [](const VeskConfig& c) { EXPECT_EQ(c.agente.observe, false); }},
      {"optional boolean number", R"({"agente": {"observe": 1}})", type_err("integer `1`", "a boolean")},
      {"boolean null", R"({"agente": {"revocado": null}})", type_err("null", "a boolean")},
      {"timefmt null", R"({"timefmt_24h": null})", type_err("null", "a boolean")},
      {"modules empty", R"({"modules": {}})", "", [](const VeskConfig& c) { EXPECT_TRUE(c.modules.empty()); }},
      {"modules one entry", R"({"modules": {"pelto": false}})", "",
       [](const VeskConfig& c) { EXPECT_EQ(c.modules, (std::map<std::string, bool>{{"pelto", false}})); }},
      {"modules any key", R"({"modules": {"": true}})", "",
       [](const VeskConfig& c) { EXPECT_EQ(c.modules, (std::map<std::string, bool>{{"", true}})); }},
      {"modules string value", R"({"modules": {"pelto": "no"}})", type_err(R"(string "no")", "a boolean")},
      {"modules array", R"({"modules": []})", type_err("sequence", "a map")},
      {"por_rol number value", R"({"ai": {"por_rol": {"x": 1}}})", type_err("integer `1`", "a string")},
      {"drimosa empty object", R"({"drimosa": {}})", ""},
      {"drimosa empty array", R"({"drimosa": []})", ""},
      {"drimosa array false", R"({"drimosa": [false]})", "",
       [](const VeskConfig& c) {
         // One element sets the first field only; the second keeps its default of true instead of
         // turning false.
         EXPECT_FALSE(c.drimosa.reactiva);
         EXPECT_TRUE(c.drimosa.titila_idle);
       }},
      {"section as string", R"({"entrada": "natural"})", type_err(R"(string "natural")", "struct EntradaConfig")},
      {"ias entry with foreign array value", R"({"ai": {"ias": [{"nombre": "n", "backend": "b", "z": [1, {}]}]}})",
       "",
       [](const VeskConfig& c) {
         // The size is asserted first because indexing an empty vector is undefined. The settings
         // stand beside `nombre` in the document but in a nested member of NamedLlm, so `backend`
         // must land there while the foreign `z` leaves no trace. A key `llm` in an entry is
         // foreign too, as a later row shows.
         ASSERT_EQ(c.ai.ias.size(), 1u);
         EXPECT_EQ(c.ai.ias[0], (NamedLlm{"n", {.backend = "b"}}));
       }},
      {"ias entry without nombre", R"({"ai": {"ias": [{"model": "m"}]}})", "",
       [](const VeskConfig& c) { EXPECT_EQ(c.ai.ias.at(0), (NamedLlm{"", {.model = "m"}})); }},
      {"ias entry numeric backend", R"({"ai": {"ias": [{"nombre": "n", "backend": 1}]}})",
       type_err("integer `1`", "a string")},
      {"ias entry as array", R"({"ai": {"ias": [["n"]]}})", type_err("sequence", "struct NamedLlm")},
      {"ias entry with nested llm", R"({"ai": {"ias": [{"nombre": "n", "llm": {"backend": "b"}}]}})", "",
       [](const VeskConfig& c) { EXPECT_EQ(c.ai.ias.at(0), (NamedLlm{"n", {}})); }},
      {"ias entry nombre checked before settings", R"({"ai": {"ias": [{"backend": 1, "nombre": 2}]}})",
       type_err("integer `2`", "a string")},
      {"ias not array", R"({"ai": {"ias": {}}})", type_err("map", "a sequence")},
      {"ai null", R"({"ai": null})", type_err("null", "struct AiConfig")},
      {"ai empty array", R"({"ai": []})", ""},
      {"foreign app key still fails", R"({"agente": {"concedido_en": -5}})", value_err("integer `-5`", "u64")},
  };
  return cases;
}

// Judges one row for one reader; `path` only names that reader in a failure. It compares the
// message and not text(), which for the text reader also carries a position. A failed ASSERT
// returns from this function alone, so the caller's loop still goes on to the remaining rows, and
// value() or error() is not reached on the wrong kind of result.
void run(const Case& c, const base::Result<VeskConfig, JsonError>& r, const char* path) {
  if (c.error.empty()) {
    ASSERT_TRUE(r.ok()) << path << " · " << c.name << ": " << r.error().text();
    c.check(r.value());
  } else {
    ASSERT_FALSE(r.ok()) << path << " · " << c.name;
    EXPECT_EQ(r.error().message, c.error) << path << " · " << c.name;
  }
}

TEST(Readers, CommonCasesFromValue) {
  for (const auto& c : common_cases()) {
    run(c, VeskConfig::from_json_value(json::parse(c.doc)), "value");
  }
}

TEST(Readers, CommonCasesFromText) {
  for (const auto& c : common_cases()) {
    const auto r = VeskConfig::from_json_text(c.doc);
    run(c, r, "text");
    if (!r.ok()) {
      EXPECT_GE(r.error().line, 1u) << c.name;
    }
  }
}

// A value tree no longer knows where its values stood in a text. The line therefore stays 0, and
// text() returns the bare message without an "at line" suffix.
TEST(Readers, ValueErrorsCarryNoPosition) {
  const auto r = VeskConfig::from_json_value(json::parse(R"({"lang": 1})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().line, 0u);
  EXPECT_EQ(r.error().text(), "invalid type: integer `1`, expected a string");
}

// The value tree visits keys in ascending order, the text in document order.
TEST(Readers, ErrorOrderFollowsEachPath) {
  // The two wrong integers differ so that the message tells which field was met first: `2` is
  // accent, which sorts before lang, and `1` is lang, which comes first in the text. A document
  // with two bad values fits the common table only when both readers report the same one.
  const std::string doc = R"({"lang": 1, "accent": 2})";
  EXPECT_EQ(VeskConfig::from_json_value(json::parse(doc)).error().message, type_err("integer `2`", "a string"));
  EXPECT_EQ(VeskConfig::from_json_text(doc).error().message, type_err("integer `1`", "a string"));
}

// The target is a boolean field and no value here is a boolean, so every row ends in a type error
// that has to print what it found. Strings are escaped again, floats are normalised (-2.5e-3
// becomes -0.0025, 1e300 becomes 1e+300), and maps, sequences and null are named without any
// content.
TEST(Readers, FoundValuesAreNamed) {
  const struct {
    std::string value;
    std::string found;
  } cases[] = {
      {R"("a\"b\n\t\\")", R"(string "a\"b\n\t\\")"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"0.1", "floating point `0.1`"},
      {"-2.5e-3", "floating point `-0.0025`"},
      {"1e300", "floating point `1e+300`"},
      {"{}", "map"},
      {"[1]", "sequence"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    const std::string doc = R"({"timefmt_24h": )" + c.value + "}";
    EXPECT_EQ(VeskConfig::from_json_value(json::parse(doc)).error().message, type_err(c.found, "a boolean")) << doc;
    EXPECT_EQ(VeskConfig::from_json_text(doc).error().message, type_err(c.found, "a boolean")) << doc;
  }
}

// `entrada` has two fields, so a third element is surplus. This reader can count the elements and
// reports the length 3, but a wrong kind inside the array is reported first. The text reader words
// the same refusal as "trailing characters", which keeps these rows out of the common table.
TEST(ValueReader, SurplusArrayElements) {
  const struct {
    std::string doc;
    std::string error;
  } cases[] = {
      {R"({"entrada": ["a", "b", "c"]})", "invalid length 3, expected fewer elements in array"},
      // Elements are read before the length is judged.
      {R"({"entrada": [1, "b", "c"]})", type_err("integer `1`", "a string")},
  };
  for (const auto& c : cases) EXPECT_EQ(VeskConfig::from_json_value(json::parse(c.doc)).error().message, c.error);
}

TEST(ValueReader, SignedZeroAndSignedTreeIntegers) {
  // A tree built in code holds non-negative integers in signed form too.
  json v = json::object();
  // An int is stored as a signed number, whereas parsing the text `7` yields an unsigned one. A
  // reader that took only the unsigned form would pass every parsed document with a plain 7 and
  // still refuse this tree.
  v["pelto_opacidad"] = static_cast<int>(7);
  EXPECT_EQ(VeskConfig::from_json_value(v).value().pelto_opacidad, 7);
}

// ---- the text reader's own rules ----

struct TextCase {
  const char* name;
  std::string doc;
  std::string error;  // message; empty: success
  std::size_t line = 0, column = 0;  // checked when non-zero
};

// Runs a table through the text reader. Unlike run(), it holds the loop itself, so a document that
// should fail but reads ends the whole table at the ASSERT and the later rows are not tried. The
// message is compared without its position, which has its own optional check.
void expect_text_cases(std::span<const TextCase> cases) {
  for (const auto& c : cases) {
    const auto r = VeskConfig::from_json_text(c.doc);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().text();
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message, c.error) << c.name;
    EXPECT_GE(r.error().line, 1u) << c.name;
    if (c.line) {
      EXPECT_EQ(r.error().line, c.line) << c.name;
      EXPECT_EQ(r.error().column, c.column) << c.name;
    }
  }
}

TEST(TextReader, Surroundings) {
  const TextCase cases[] = {
      {"white space around", " \n\t{}\r\n ", ""},
      {"letter after", "{} x", "trailing characters", 1, 4},
      {"comma after", "{},", "trailing characters", 1, 3},
      {"empty file", "", "EOF while parsing a value", 1, 0},
      {"only white space", "  \n ", "EOF while parsing a value"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value", 1, 1},
      {"form feed is not white space", "\f{}", "expected value"},
      {"second line", "{\n  \"lang\": 5\n}", "invalid type: integer `5`, expected a string", 2, 11},
  };
  expect_text_cases(cases);
}

// text() is the message plus the position, the part that the tables compare separately.
TEST(TextReader, ErrorTextCarriesPosition) {
  const auto r = VeskConfig::from_json_text("{} x");
  EXPECT_EQ(r.error().text(), "trailing characters at line 1 column 4");
}

// A known field may appear once. The repeat is refused at its key, before the second value is
// read, so `"accent": 5` reports the duplicate and not the wrong type. Foreign keys may repeat.
// Some malformed values surface one token late: in `01` the number ends after 0, and the 1 is then
// refused for not being a comma or a brace.
TEST(TextReader, KeysAndDuplicates) {
  const TextCase cases[] = {
      {"duplicate accent", R"({"accent": "a", "accent": "b"})", "duplicate field `accent`"},
      {"duplicate accent, bad second value", R"({"accent": "a", "accent": 5})", "duplicate field `accent`"},
      {"duplicate section", R"({"entrada": {}, "entrada": []})", "duplicate field `entrada`"},
      {"duplicate inside section", R"({"entrada": {"rueda_raton": "", "rueda_raton": ""}})",
       "duplicate field `rueda_raton`"},
      {"repeated foreign key", R"({"x": 1, "x": 2})", ""},
      {"duplicate nombre", R"({"ai": {"ias": [{"nombre": "a", "nombre": "b"}]}})", "duplicate field `nombre`"},
      {"duplicate backend", R"({"ai": {"ias": [{"backend": "a", "backend": "b"}]}})", "duplicate field `backend`"},
      {"key not a string", R"({lang: "x"})", "key must be a string"},
      {"missing colon", R"({"lang" "x"})", "expected `:`"},
      {"missing comma", R"({"lang": "x" "accent": "y"})", "expected `,` or `}`"},
      {"trailing comma in record", R"({"lang": "x",})", "trailing comma"},
      {"unterminated", R"({"lang": "x")", "EOF while parsing an object"},
      {"invalid key utf8", "{\"l\xFF\": 1}", "invalid unicode code point"},
      {"invalid key surrogate", R"({"\ud800": 1})", "unexpected end of hex escape"},
      {"invalid map key utf8", "{\"modules\": {\"\xC3\": true}}", "invalid unicode code point"},
      {"invalid text field", "{\"lang\": \"\xED\xA0\x80\"}", "invalid unicode code point"},
      {"lone trailing surrogate", R"({"lang": "\udc00"})", "lone trailing surrogate in hex escape"},
      {"control character", "{\"lang\": \"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"invalid escape", R"({"lang": "\x"})", "invalid escape"},
      {"short unicode escape", R"({"lang": "\u12"})", "invalid escape"},
      {"bad literal", R"({"timefmt_24h": tru})", "expected ident"},
      {"invalid number", R"({"pelto_opacidad": 01})", "expected `,` or `}`"},
      {"number without digits", R"({"pelto_opacidad": -})", "invalid number"},
      {"float out of range", R"({"pelto_opacidad": 1e400})", "number out of range"},
  };
  expect_text_cases(cases);
}

TEST(TextReader, EscapedKeysAndValuesDecode) {
  const auto r = VeskConfig::from_json_text(R"({"l\u0061ng": "\u00e9\ud83d\ude00\/"})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r.value().lang, "\xC3\xA9\xF0\x9F\x98\x80/");
}

// The keys of `modules` are data, not fields, so the duplicate rule does not apply. The second
// value must replace the first; an insertion that keeps an existing entry would leave true here.
TEST(TextReader, MapKeyRepeatedLaterWins) {
  const auto r = VeskConfig::from_json_text(R"({"modules": {"lustef": true, "lustef": false}})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().modules, (std::map<std::string, bool>{{"lustef", false}}));
}

TEST(TextReader, ArrayFormMustCloseAfterLastField) {
  // One value of a fitting kind for each of the nineteen positions of the record's array form.
  // When a field is added or moved, this list and the two rows built on it have to follow.
  const std::string fields19 =
      R"("aurora","gormid","es-PE",true,true,{},false,true,92,"",6,"","","",[],[],[],[],[])";
  // After the last field only the closing bracket may come. What follows a further comma is
  // refused where it starts and is not read: the `-` would otherwise give "invalid number". With
  // twenty values the position follows from the text: the bracket, the nineteen fields, a comma
  // and a space come first, so the surplus `{` is at fields19.size() + 4.
  const TextCase cases[] = {
      {"three strings for entrada", R"({"entrada": ["a", "b", "c"]})", "trailing characters", 1, 24},
      {"surplus element is not read", R"({"entrada": ["a", "b", -])", "trailing characters"},
      {"trailing comma after last field", R"({"drimosa": [true, false,]})", "trailing comma"},
      {"trailing comma before last field", R"({"drimosa": [true,]})", "trailing comma"},
      {"missing comma", R"({"drimosa": [true false]})", "expected `,` or `]`"},
      {"nineteen fields", "[" + fields19 + "]", ""},
      {"twenty fields", "[" + fields19 + ", {}]", "trailing characters", 1, fields19.size() + 4},
  };
  expect_text_cases(cases);
}

TEST(TextReader, ForeignValuesAreFormCheckedOnly) {
  const std::string deep300 = std::string(300, '[') + std::string(300, ']');
  // Several of these fail in a known field: 1e400 is out of range there, and a lone surrogate or
  // bytes that are not UTF-8 are refused. Under a foreign key nothing is converted or decoded, so
  // only their form counts, and the 300 nested arrays meet no depth limit.
  const std::string forms[] = {
      "null", "true", "false", "0", "-1.5e+10", "1e400", "123456789012345678901234567890",
      R"("\ud800")", "\"\xFF\xFE\"", R"("\u00e9")", "[]", "{}", R"([1, "a", {"k": [null]}])",
      R"({"a": {"b": {}}, "c": []})", deep300,
  };
  for (const auto& f : forms) {
    // `lang` comes after the foreign value, so reading it shows that the skip ended exactly at the
    // value's last byte.
    const std::string doc = R"({"foreign": )" + f + R"(, "lang": "en"})";
    const auto r = VeskConfig::from_json_text(doc);
    ASSERT_TRUE(r.ok()) << f << ": " << r.error().text();
    EXPECT_EQ(r.value().lang, "en");
  }
  const TextCase refused[] = {
      {"bad literal", R"({"foreign": nul})", "expected ident"},
      {"raw control character", "{\"foreign\": \"\t\"}", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"short escape", R"({"foreign": "\u00"})", "invalid escape"},
      {"trailing comma", R"({"foreign": [1,]})", "trailing comma"},
      {"object trailing comma", R"({"foreign": {"a": 1,}})", "trailing comma"},
      {"number key", R"({"foreign": {1: 2}})", "key must be a string"},
      {"missing colon", R"({"foreign": {"a" 2}})", "expected `:`"},
      {"unclosed", R"({"foreign": [1, 2)", "EOF while parsing a list"},
      {"bad number", R"({"foreign": 1.})", "invalid number"},
      {"stray byte", R"({"foreign": [1 2]})", "expected `,` or `]`"},
  };
  expect_text_cases(refused);
}

// Skipping uses a heap stack: a foreign value this deep must not overflow
// the thread's stack (run under the address sanitizer).
TEST(TextReader, ForeignValueNested100000Deep) {
  const std::size_t depth = 100000;
  std::string doc = R"({"lang": "en", "foreign": )";
  // Arrays and objects alternate, so the skipper has to remember which kind is open at each level
  // and cannot just count. Even levels open `[` and odd ones `{"k":`; the loop below runs
  // downwards to close the innermost first.
  for (std::size_t i = 0; i < depth; ++i) doc += i % 2 ? "{\"k\":" : "[";
  doc += "0";
  for (std::size_t i = depth; i-- > 0;) doc += i % 2 ? "}" : "]";
  doc += "}";
  const auto r = VeskConfig::from_json_text(doc);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r.value().lang, "en");

  // The same, unclosed: an error, not a crash.
  const auto cut = VeskConfig::from_json_text(doc.substr(0, doc.size() / 2));
  // The openings take about three quarters of the text, so half of it ends while levels are still
  // being opened and nothing has been closed.
  EXPECT_FALSE(cut.ok());
}

TEST(TextReader, NestingBudget) {
  // Returns n arrays inside one another. With the four units already spent, 123 makes 127 and
  // passes, while 124 makes 128 and is refused.
  const auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  // A buffered value is really converted, so what a skipped foreign value may hold (1e400, a lone
  // surrogate, invalid UTF-8) is an error here. An entry is also read to its end before its
  // settings are judged: a later `tru` is reported ahead of an earlier numeric `backend`.
  const TextCase cases[] = {
      // Under an extra key of a named entry the value is buffered: top record,
      // ai, ias and the entry take four units, so 123 more levels fit.
      {"buffered 123 deep", R"({"ai": {"ias": [{"x": )" + nested(123) + "}]}}", ""},
      {"buffered 124 deep", R"({"ai": {"ias": [{"x": )" + nested(124) + "}]}}", "recursion limit exceeded"},
      {"buffered 300 deep", R"({"ai": {"ias": [{"x": )" + nested(300) + "}]}}", "recursion limit exceeded"},
      {"buffered huge number", R"({"ai": {"ias": [{"x": 1e400}]}})", "number out of range"},
      {"buffered invalid utf8", "{\"ai\": {\"ias\": [{\"x\": \"\xFF\"}]}}", "invalid unicode code point"},
      {"buffered lone surrogate", R"({"ai": {"ias": [{"x": "\ud800"}]}})", "unexpected end of hex escape"},
      {"buffered nested object dropped", R"({"ai": {"ias": [{"nombre": "n", "x": {"a": [1, {"b": null}]}}]}})", ""},
      {"entry syntax error before setting type", R"({"ai": {"ias": [{"backend": 1, "x": tru}]}})",
       "expected ident"},
      {"entry bad setting after close", R"({"ai": {"ias": [{"backend": 1, "nombre": "n"}]}})",
       "invalid type: integer `1`, expected a string"},
  };
  expect_text_cases(cases);
}

}  // namespace
}  // namespace vesk_config

namespace vesk_config {
namespace {

// Law: a document that parses into a value tree reads the same through both
// readers (same success, same record). Documents are the default record with
// random values put at random places, some in array form.
TEST(Readers, TextAndValueReadersAgree) {
  // The seed is fixed and the standard defines this engine's output. Numbers are reduced with %
  // and not by a distribution, whose results differ between libraries, so a failure repeats
  // anywhere.
  std::mt19937 rng(20261215);
  // Right and wrong kinds for most fields, with the edges of the ranges: 255 and 256 for u8, the
  // largest u64 and the smallest signed 64-bit integer. The last is written as a subtraction
  // because its positive part does not fit a signed literal.
  const std::vector<json> pool = {
      json("natural"), json(""), json(0), json(255), json(256), json(-1), json(1.5), json(92.0), json(true),
      json(false), json(nullptr), json::array(), json::object(), json::parse(R"(["a", "b"])"),
      json::parse(R"([1, 2])"), json::parse(R"({"nombre": "n", "backend": "b"})"),
      json::parse(R"([{"nombre": "n", "model": 1}])"), json::parse(R"({"x": [[]]})"),
      json(18446744073709551615ull), json(-9223372036854775807ll - 1)};
  const json base = VeskConfig{}.to_json();
  // Every path of the default tree, as JSON pointers.
  std::vector<json::json_pointer> paths;
  // flatten() keys each leaf by its JSON pointer. The result needs a name, since items() only
  // refers to it and a temporary would be gone before the loop runs.
  const json flat = base.flatten();
  for (const auto& [flat_key, v] : flat.items()) paths.emplace_back(flat_key);
  // Adds the top-level keys, so that a whole section can be replaced as well as the leaves inside
  // it.
  for (const auto& [k, v] : base.items()) paths.emplace_back("/" + k);
  paths.emplace_back("/ai/ias");
  paths.emplace_back("/agente/escritorios");
  // Not in the default tree: the first edit that picks it creates the key, which puts random
  // values under a foreign key too.
  paths.emplace_back("/foreign");

  int agreed_ok = 0;
  for (int round = 0; round < 400; ++round) {
    json doc = base;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const auto& p = paths[rng() % paths.size()];
      try {
        // Indexing by pointer inserts a missing key and turns a null parent into a container. It
        // throws when the parent is a scalar, or an array that a field name cannot index; that
        // edit is then dropped and the round goes on.
        json& slot = doc[p];
        // About half the edits may break the document; the others keep the kind of the value, so
        // that enough documents stay readable for the count at the end. The new numbers stay below
        // 200 and so fit even a u8.
        if (rng() % 2 == 0) {
          slot = pool[rng() % pool.size()];
        } else if (slot.is_string()) {  // a value of the same kind
          slot = "v" + std::to_string(rng() % 100);
        } else if (slot.is_boolean()) {
          slot = !slot.get<bool>();
        } else if (slot.is_number_unsigned()) {
          slot = rng() % 200;
        }
      } catch (const json::exception&) {
        // The parent was replaced by a scalar in an earlier edit.
      }
    }
    if (rng() % 4 == 0 && doc.is_object()) {  // the entrada section in array form
      json& entrada = doc["entrada"];
      // Two elements for two fields, so the length is never the reason for a refusal. The first
      // keeps whatever an edit put there, even a wrong kind, or is "" if the key is missing.
      if (entrada.is_object()) entrada = json::array({entrada.value("rueda_raton", json("")), json("x")});
    }
    // Indented or compact, so the text reader also meets line breaks and spaces between tokens.
    const std::string text = doc.dump(rng() % 2 ? 2 : -1);
    // The tree is parsed again from the text instead of passing `doc`, so both readers start from
    // the same bytes. This also settles number forms: a 0 placed from an int is signed in `doc`
    // but unsigned once parsed.
    const auto from_value = VeskConfig::from_json_value(json::parse(text));
    const auto from_text = VeskConfig::from_json_text(text);
    // Only success is compared, not the message, because the readers may word a refusal
    // differently or meet another error first.
    ASSERT_EQ(from_value.ok(), from_text.ok())
        << text << "\nvalue: " << (from_value.ok() ? "ok" : from_value.error().text())
        << "\ntext: " << (from_text.ok() ? "ok" : from_text.error().text());
    if (from_value.ok()) {
      EXPECT_EQ(from_value.value(), from_text.value()) << text;
      ++agreed_ok;
    }
  }
  // Two refusals also count as agreement, so without this bound a generator that broke every
  // document would pass without comparing a single record.
  EXPECT_GT(agreed_ok, 20);  // the generator reaches the success path too
}

}  // namespace
}  // namespace vesk_config
