/*
 * Serialises a claim for signing; each text follows its own length, so moving a character from one
 * text to the other changes the bytes.
 */
#include "vemla_core/claim.hpp"

#include "format/etiquetas.hpp"
#include "format/message_builder.hpp"

namespace vemla_core::claim {

format::Bytes Claim::canonical_bytes() const {
  return format::MessageBuilder(72 + predicate.size() + object.size())
      .tag(format::etiquetas::kClaim)
      .u8(1)
      .raw(subject.bytes)
      .u64(issued_at)
      .u64(predicate.size())
      .raw(predicate)
      .u64(object.size())
      .raw(object)
      .take();
}

}  // namespace vemla_core::claim
