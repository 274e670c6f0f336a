// The language whose fonts serve a script: the text's locale when it is
// written in that script (so a Japanese text's Han takes Japanese forms),
// else the script's most likely language.

#include <unicode/uloc.h>

#include <string>

#include "fallback.hpp"

namespace richtext {
namespace {

struct LikelyLocale {
  std::string language, script, region;
};

// ICU's likely subtags of a BCP 47 tag or an ICU locale id ("ja" becomes
// ja, Jpan, JP); empty fields when ICU knows nothing of it.
LikelyLocale likely(const std::string& tag) {
  LikelyLocale out;
  char id[ULOC_FULLNAME_CAPACITY] = {};
  char full[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode err = U_ZERO_ERROR;
  int32_t parsed = 0;
  uloc_forLanguageTag(tag.c_str(), id, sizeof id - 1, &parsed, &err);
  if (U_FAILURE(err) || static_cast<std::size_t>(parsed) != tag.size()) {
    // Not a language tag: perhaps already an ICU id such as "en_US_POSIX".
    err = U_ZERO_ERROR;
    uloc_canonicalize(tag.c_str(), id, sizeof id - 1, &err);
    if (U_FAILURE(err)) return out;
  }
  err = U_ZERO_ERROR;
  uloc_addLikelySubtags(id, full, sizeof full - 1, &err);
  if (U_FAILURE(err)) return out;
  char part[ULOC_FULLNAME_CAPACITY] = {};
  err = U_ZERO_ERROR;
  if (uloc_getLanguage(full, part, sizeof part - 1, &err) > 0 && U_SUCCESS(err)) out.language = part;
  err = U_ZERO_ERROR;
  if (uloc_getScript(full, part, sizeof part - 1, &err) > 0 && U_SUCCESS(err)) out.script = part;
  err = U_ZERO_ERROR;
  if (uloc_getCountry(full, part, sizeof part - 1, &err) > 0 && U_SUCCESS(err)) out.region = part;
  return out;
}

// Whether text in a locale of script `written` (ICU's, e.g. "Jpan") uses
// the script `key` (e.g. "Hani").
bool writes(const std::string& written, const std::string& key) {
  if (written == key) return true;
  if (key == "Hani") return written == "Jpan" || written == "Kore" || written == "Hans" || written == "Hant";
  if (key == "Hira" || key == "Kana") return written == "Jpan";
  if (key == "Hang") return written == "Kore";
  return false;
}

// fontconfig names Chinese by territory: the simplified forms are zh-cn
// and zh-sg, the traditional ones zh-tw, zh-hk and zh-mo.
std::string fontconfig_language(const LikelyLocale& l) {
  if (l.language != "zh") return l.language;
  if (l.script == "Hant") return l.region == "HK" ? "zh-hk" : l.region == "MO" ? "zh-mo" : "zh-tw";
  return l.region == "SG" ? "zh-sg" : "zh-cn";
}

}  // namespace

std::string fallback_language(const std::string& script_key, const std::string& locale) {
  const LikelyLocale text = likely(locale.empty() ? std::string(uloc_getDefault()) : locale);
  if (!text.language.empty() && writes(text.script, script_key)) return fontconfig_language(text);
  const LikelyLocale of_script = likely("und-" + script_key);
  if (of_script.language.empty() || of_script.language == "und") return {};
  return fontconfig_language(of_script);
}

}  // namespace richtext
