// The line sequence: line splitting, document order, the line diff on both
// of its paths, and random edits checked against an independent LCS.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "crdt/secuencia.hpp"

namespace {

using namespace crdt::secuencia;

// Gives the form a_texto renders: each line ends in one LF, whatever ending it had, and a last
// line without LF gains one. Expected texts must pass through here before being compared.
std::string normalizado(std::string_view texto) {
  std::string out;
  for (auto l : lineas(texto)) {
    out += l;
    out += '\n';
  }
  return out;
}

// The full order includes tombstones, so they are filtered out here. The lines are returned as
// copies and stay usable after the sequence is edited.
std::vector<std::string> visibles(const Secuencia& s) {
  std::vector<std::string> out;
  for (const Id& id : s.orden_completo()) {
    if (s.visible(id)) out.push_back(s.elementos.at(id).valor);
  }
  return out;
}

std::string unir(const std::vector<std::string>& ls) {
  std::string out;
  for (const auto& l : ls) out += l + "\n";
  return out;
}

TEST(Secuencia, LinesSplitAtLineFeeds) {
  struct Caso {
    const char* nombre;
    std::string texto;
    std::vector<std::string_view> lineas;
  };
  const Caso casos[] = {
      {"empty text has no lines", "", {}},
      {"a lone line feed is one empty line", "\n", {""}},
      {"two line feeds are two empty lines", "\n\n", {"", ""}},
      {"CR LF ends a line, last line without LF counts", "a\r\nb", {"a", "b"}},
      {"a CR not before LF stays in the line", "a\rb\n", {"a\rb"}},
      {"a final CR without LF stays", "a\r", {"a\r"}},
      {"a final LF starts no empty line", "a\nb\n", {"a", "b"}},
      {"an empty line in the middle counts", "a\n\nb", {"a", "", "b"}},
  };
  for (const auto& c : casos) EXPECT_EQ(lineas(c.texto), c.lineas) << c.nombre;
}

// An Id is a counter followed by a replica, and counters start at 0. Each line points to the one
// before it through despues_de, and nullopt marks the start of the document.
TEST(Secuencia, FromTextChainsTheLinesAndRendersThem) {
  EXPECT_TRUE(Secuencia::desde_texto("", 1).elementos.empty());
  EXPECT_EQ(Secuencia::desde_texto("", 1).a_texto(), "");
  for (const char* texto : {"uno\ndos\n", "uno\r\ndos"}) {
    Secuencia s = Secuencia::desde_texto(texto, 7);
    ASSERT_EQ(s.elementos.size(), 2u) << texto;
    EXPECT_EQ(s.a_texto(), "uno\ndos\n") << texto;
    EXPECT_EQ(s.elementos.at(Id{0, 7}).despues_de, std::nullopt);
    EXPECT_EQ(s.elementos.at(Id{1, 7}).despues_de, (Id{0, 7}));
  }
}

// The new counter is one above the largest found in elements and tombstones together, so an id
// that was deleted is not issued again. The position asked for does not take part: inserting after
// Id{500, 500} still yields 43.
TEST(Secuencia, NewCounterIsAboveEveryIdWhateverItsReplica) {
  Secuencia s;
  EXPECT_EQ(s.insertar_despues(std::nullopt, "a", 9), (Id{0, 9}));
  s.borrados.insert(Id{41, 1});  // a tombstone the elements no longer hold
  EXPECT_EQ(s.insertar_despues(Id{0, 9}, "b", 2), (Id{42, 2}));
  EXPECT_EQ(s.insertar_despues(Id{500, 500}, "c", 1), (Id{43, 1}));  // after an unknown id
}

// Elements form a tree through despues_de, read parent first, with siblings from greatest id to
// smallest. An element whose chain does not lead back to the start stays in elementos but is left
// out of the order.
TEST(Secuencia, DocumentOrderFollowsTheTree) {
  Secuencia s;
  Id a = s.insertar_despues(std::nullopt, "a", 1);
  s.elementos[Id{5, 1}] = {a, "hijo r1"};
  s.elementos[Id{5, 2}] = {a, "hijo r2"};        // same counter, greater replica: first
  s.elementos[Id{6, 1}] = {Id{99, 9}, "huerfano"};  // after an id nobody holds
  s.elementos[Id{7, 1}] = {Id{8, 1}, "ciclo"};      // a cycle never reaches the start
  s.elementos[Id{8, 1}] = {Id{7, 1}, "ciclo"};
  // The cycle's elements count too: the largest counter is 8, so this one gets 9 and precedes both
  // siblings with counter 5.
  Id tarde = s.insertar_despues(a, "nuevo", 1);   // greatest id: right after a
  EXPECT_EQ(s.orden_completo(), (std::vector<Id>{a, tarde, Id{5, 2}, Id{5, 1}}));
  EXPECT_EQ(s.a_texto(), "a\nnuevo\nhijo r2\nhijo r1\n");
  // Deleting a hides only its own line. Its children still hang from it, which is why a tombstone
  // has to keep its place in the order.
  s.borrados.insert(a);
  EXPECT_EQ(s.orden_completo().size(), 4u) << "tombstones stay in the order";
  EXPECT_EQ(s.a_texto(), "nuevo\nhijo r2\nhijo r1\n");
}

TEST(Secuencia, ApplyingTextEditsLineByLine) {
  struct Caso {
    const char* nombre;
    const char* viejo;
    const char* nuevo;
    std::vector<Id> borradas;
    std::size_t insertadas;
    std::optional<Id> primera_tras;  // where the first inserted line went
  };
  // In the first row x goes after a, the last paired line, and not after the deleted b. In the
  // swap either line could be kept; the old a is skipped, b is paired, and a new a follows Id{1,
  // 1}.
  const Caso casos[] = {
      {"one line replaced", "a\nb\nc\n", "a\nx\nc\n", {{1, 1}}, 1, Id{0, 1}},
      {"swap: the tie skips the old line", "a\nb\n", "b\na\n", {{0, 1}}, 1, Id{1, 1}},
      {"repeated line: the first stays", "a\na\n", "a\n", {{1, 1}}, 0, {}},
      {"same text again changes nothing", "a\nb\n", "a\nb", {}, 0, {}},
      {"everything deleted", "a\nb\n", "", {{0, 1}, {1, 1}}, 0, {}},
      {"from nothing", "", "a\nb\n", {}, 2, std::nullopt},
      {"a line before the first", "b\n", "a\nb\n", {}, 1, std::nullopt},
  };
  for (const auto& c : casos) {
    Secuencia s = Secuencia::desde_texto(c.viejo, 1);
    const Secuencia antes = s;
    s.aplicar_texto(c.nuevo, 2);
    EXPECT_EQ(s.a_texto(), normalizado(c.nuevo)) << c.nombre;
    EXPECT_EQ(std::vector<Id>(s.borrados.begin(), s.borrados.end()), c.borradas) << c.nombre;
    EXPECT_EQ(s.elementos.size() - antes.elementos.size(), c.insertadas) << c.nombre;
    bool primera = true;
    // Relies on elementos iterating in id order: the first id not present before is then the first
    // line inserted, since later insertions get higher counters.
    for (const auto& [id, e] : s.elementos) {
      if (antes.elementos.contains(id)) continue;
      EXPECT_EQ(id.replica, 2u) << c.nombre;
      if (primera) {
        EXPECT_EQ(e.despues_de, c.primera_tras) << c.nombre;
      }
      primera = false;
    }
  }
}

// The number makes each line distinct, so there is only one way to pair a line with its equal.
std::string documento(std::size_t n, const std::string& etiqueta = "linea ") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += etiqueta + std::to_string(i) + "\n";
  return out;
}

TEST(Secuencia, AboveTheLimitOnlyPrefixAndSuffixArePaired) {
  const std::size_t n = kLimiteLcs + 1;
  auto lineas_de = [n](auto cambiar) {
    std::vector<std::string> ls;
    // Must produce the same lines as documento with its default label, or the edits would no
    // longer be the only differences.
    for (std::size_t i = 0; i < n; ++i) ls.push_back("linea " + std::to_string(i));
    cambiar(ls);
    return ls;
  };
  struct Caso {
    const char* nombre;
    std::vector<std::string> nuevas;
    std::size_t borradas;
  };
  // With both ends changed, prefix and suffix are empty and all n lines are replaced, although a
  // full LCS would keep n - 2. With only the middle changed, the two runs meet around it and a
  // single line goes.
  const Caso casos[] = {
      {"middle line changed", lineas_de([n](auto& ls) { ls[n / 2] = "otra"; }), 1},
      {"first and last changed",
       lineas_de([](auto& ls) {
         ls.front() = "otra";
         ls.back() = "otra";
       }),
       n},
      {"one line removed at the end", lineas_de([](auto& ls) { ls.pop_back(); }), 1},
  };
  for (const auto& c : casos) {
    Secuencia s = Secuencia::desde_texto(documento(n), 1);
    s.aplicar_texto(unir(c.nuevas), 2);
    EXPECT_EQ(s.borrados.size(), c.borradas) << c.nombre;
    // Lines kept are n - borradas, so the rest of the new text must have been inserted. For the
    // middle change that is n - (n - 1) = 1.
    EXPECT_EQ(s.elementos.size() - n, c.nuevas.size() - (n - c.borradas)) << c.nombre;
    EXPECT_EQ(s.a_texto(), unir(c.nuevas)) << c.nombre;
  }
}

// All lines are equal, so a suffix scan not limited to what the prefix left would match again
// lines already paired.
TEST(Secuencia, PrefixAndSuffixNeverOverlap) {
  // Old a a a ... (4001 lines), new the same minus one: the prefix takes
  // 4000 lines, the suffix nothing, so exactly one line goes.
  std::string viejo;
  for (std::size_t i = 0; i <= kLimiteLcs; ++i) viejo += "a\n";
  Secuencia s = Secuencia::desde_texto(viejo, 1);
  s.aplicar_texto(viejo.substr(2), 2);
  EXPECT_EQ(s.borrados.size(), 1u);
  // The deleted line becomes a tombstone and its element remains, so the count does not drop.
  EXPECT_EQ(s.elementos.size(), kLimiteLcs + 1);
  EXPECT_EQ(s.a_texto(), viejo.substr(2));
}

// The length of a longest common subsequence, by the textbook forward table.
std::size_t lcs(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  // t[i][j] is the answer for the first i lines of a and the first j of b. Row 0 and column 0 stay
  // 0 for an empty side, which is why the table is one larger each way.
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t[a.size()][b.size()];
}

std::string texto_al_azar(std::mt19937_64& rng) {
  // Few distinct pieces make repeated lines common, which gives the diff many ties to resolve. The
  // "\r" piece can land before a line feed and form a CR LF, or stay inside a line.
  static const char* piezas[] = {"a", "b", "c", "", "\r", "dd"};
  std::string t;
  for (int k = 0, n = static_cast<int>(rng() % 30); k < n; ++k) {
    t += piezas[rng() % 6];
    if (rng() % 3 == 0) t += rng() % 4 == 0 ? "\r\n" : "\n";
  }
  return t;
}

TEST(Secuencia, RandomEditsRenderTheNewTextAndPairALongestCommonSubsequence) {
  std::mt19937_64 rng(117);
  for (int ronda = 0; ronda < 400; ++ronda) {
    Secuencia s = Secuencia::desde_texto(texto_al_azar(rng), 1);
    for (int paso = 0; paso < 3; ++paso) {
      const std::string nuevo = texto_al_azar(rng);
      std::vector<std::string> viejas = visibles(s);
      // These views point into viejas, which must outlive them. It holds copies, so the edit below
      // does not disturb them.
      std::vector<std::string_view> vistas(viejas.begin(), viejas.end());
      const auto pares = emparejar(vistas, lineas(nuevo));
      ASSERT_EQ(pares.size(), lcs(vistas, lineas(nuevo))) << nuevo;
      for (const Par& p : pares) ASSERT_EQ(vistas[p.viejo], lineas(nuevo)[p.nuevo]);

      const std::size_t borrados_antes = s.borrados.size();
      s.aplicar_texto(nuevo, 2 + static_cast<std::uint64_t>(paso));
      ASSERT_EQ(s.a_texto(), normalizado(nuevo));
      // Each old visible line is either paired or deleted, so new tombstones equal old lines minus
      // pairs. Earlier tombstones are subtracted because they build up over the three steps.
      ASSERT_EQ(s.borrados.size() - borrados_antes, viejas.size() - pares.size());

      const Secuencia antes = s;
      // A different replica is used on purpose: a single needless insertion or deletion would
      // leave a trace that the comparison sees.
      s.aplicar_texto(nuevo, 9);
      ASSERT_EQ(s, antes) << "applying the same text twice changed the sequence";
    }
  }
}

// Each line is the child of the previous one, so the tree is 200000 levels deep and a walk with
// one call per level could exhaust the stack.
TEST(Secuencia, LongDocumentsNeedNoRecursion) {
  const std::string texto = documento(200000);
  Secuencia s = Secuencia::desde_texto(texto, 1);
  EXPECT_EQ(s.orden_completo().size(), 200000u);
  EXPECT_EQ(s.a_texto(), texto);
  std::string cambiado = texto;
  // The 12 characters replaced are "linea 100000" without its line feed, so the line count stays
  // the same. The document is far above the limit, so prefix and suffix must pair all lines but
  // this one.
  cambiado.replace(cambiado.find("linea 100000\n"), 12, "cambiada");
  s.aplicar_texto(cambiado, 2);
  EXPECT_EQ(s.borrados.size(), 1u);
  EXPECT_EQ(s.a_texto(), cambiado);
}

}  // namespace
