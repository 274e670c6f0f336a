#pragma once
// The engine's one error type. Every error is a fault of the caller or of the
// engine (a stale id, a child index past the end, a node given two parents);
// none depends on the styles.

#include <cstdint>
#include <string>

#include "boxlayout/node_id.hpp"

namespace boxlayout {

enum class ErrorKind : std::uint8_t {
  UnknownNode,            // the id was never handed out by this tree, or its node is gone
  ChildIndexOutOfBounds,  // a child position past the node's child count
  ChildHasParent,         // a node given to a second parent without leaving the first
  WouldCreateCycle,       // a node made its own descendant
  NotAChild,              // removing a child the parent does not hold
};

struct Error {
  ErrorKind kind = ErrorKind::UnknownNode;
  NodeId node;             // the node the fault is about
  std::uint64_t index = 0; // the child position, for ChildIndexOutOfBounds

  // The fixed text of the kind, with the node (and index) appended.
  std::string text() const;
  bool operator==(const Error&) const = default;
};

// The fixed display text of each kind.
const char* error_kind_text(ErrorKind kind);

}  // namespace boxlayout
