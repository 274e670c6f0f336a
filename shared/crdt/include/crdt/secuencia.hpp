#pragma once
// A replicated sequence: every element is placed after an earlier one (or at
// the start) and is never moved or removed; a deleted element stays as a
// tombstone. Ids are unique across replicas, so concurrent insertions after
// the same element fall into one order everywhere. The text operations hold
// a document as a sequence of lines.
//
// Replicas exchange and merge nothing through this type: it has no merge
// and no encoding of its own.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace crdt::secuencia {

// Ordered by `contador`, then `replica`.
struct Id {
  std::uint64_t contador = 0;
  std::uint64_t replica = 0;
  auto operator<=>(const Id&) const = default;
};

struct Elemento {
  std::optional<Id> despues_de;  // absent: inserted at the start
  std::string valor;
  bool operator==(const Elemento&) const = default;
};

// The lines of a text: a line feed ends a line, a carriage return just
// before it belongs to the line end, a last line without a line feed counts,
// and a final line feed starts no empty line. The views point into `texto`.
std::vector<std::string_view> lineas(std::string_view texto);

struct Secuencia {
  std::map<Id, Elemento> elementos;  // every element ever inserted
  std::set<Id> borrados;             // tombstones

  // Stores `valor` after `despues_de` under a new id whose `contador` is
  // above every id held (0 in a sequence without ids). `despues_de` is not
  // checked: after an id the sequence lacks, the element is unreachable.
  Id insertar_despues(std::optional<Id> despues_de, std::string valor, std::uint64_t replica);

  // Every element reachable from the start, deleted ones included, in
  // document order: children greatest id first, each followed by its whole
  // subtree.
  std::vector<Id> orden_completo() const;

  static Secuencia desde_texto(std::string_view texto, std::uint64_t replica);

  // The visible lines in document order, each followed by a line feed.
  std::string a_texto() const;

  // Turns the document into `texto` through a line diff: unmatched old lines
  // become tombstones, new lines are inserted with `replica`.
  void aplicar_texto(std::string_view texto, std::uint64_t replica);

  bool visible(const Id& id) const { return !borrados.contains(id); }
  bool operator==(const Secuencia&) const = default;
};

// The matched line pairs (old index, new index), in increasing order of both.
// Up to `kLimiteLcs` lines on both sides: a longest common subsequence;
// beyond it the common prefix, then the common suffix of what is left.
struct Par {
  std::size_t viejo;
  std::size_t nuevo;
  bool operator==(const Par&) const = default;
};
inline constexpr std::size_t kLimiteLcs = 4000;
std::vector<Par> emparejar(const std::vector<std::string_view>& viejas,
                           const std::vector<std::string_view>& nuevas);

}  // namespace crdt::secuencia
