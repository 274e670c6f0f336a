/*
 * Turns an error into readable text: a table search gives the wording of its kind, and the node's
 * slot and generation follow.
 */
#include "boxlayout/error.hpp"

#include <array>

namespace boxlayout {

namespace {

struct KindText {
  ErrorKind kind;
  const char* text;
};

constexpr std::array kTexts{
    KindText{ErrorKind::UnknownNode, "unknown or stale node id"},
    KindText{ErrorKind::ChildIndexOutOfBounds, "child index out of bounds"},
    KindText{ErrorKind::ChildHasParent, "node already has a parent"},
    KindText{ErrorKind::WouldCreateCycle, "node would become its own descendant"},
    KindText{ErrorKind::NotAChild, "node is not a child of the parent"},
};

}  // namespace

const char* error_kind_text(ErrorKind kind) {
  for (const auto& t : kTexts) {
    if (t.kind == kind) return t.text;
  }
  // A kind without a row in the table still compiles and ends up here.
  return "unknown error";
}

std::string Error::text() const {
  std::string out = error_kind_text(kind);
  out += " (node ";
  out += std::to_string(node.slot());
  out += "v";
  out += std::to_string(node.generation());
  // Only this kind prints `index`: slot 3, generation 1, index 5 end in "(node 3v1, index 5)".
  if (kind == ErrorKind::ChildIndexOutOfBounds) {
    out += ", index ";
    out += std::to_string(index);
  }
  out += ")";
  return out;
}

}  // namespace boxlayout
