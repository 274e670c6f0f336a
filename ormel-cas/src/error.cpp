/*
 * Turns a blob store error into its Spanish text, writing both digests in hex when the content
 * differs.
 */
#include "ormel_cas/error.hpp"

namespace ormel_cas {

std::string to_text(const CasError& e) {
  if (const auto* b = std::get_if<Backend>(&e)) return "backend de CAS: " + b->texto;
  const auto& c = std::get<Corrupto>(e);
  return "blob corrupto: pedí " + base::to_hex(c.pedido) + " y el contenido hashea a " +
         base::to_hex(c.obtenido);
}

}  // namespace ormel_cas
