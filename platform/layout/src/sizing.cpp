#include "sizing.hpp"

namespace boxlayout::detail {

BoxSizes resolve_box_sizes(const Style& style, OptSize parent_size, Size<float> padding_border,
                           Size<bool> transfer) {
  BoxSizes b;
  b.size = to_border_box(resolve(style.size, parent_size), style, padding_border);
  b.min_size = to_border_box(resolve(style.min_size, parent_size), style, padding_border);
  b.max_size = to_border_box(resolve(style.max_size, parent_size), style, padding_border);
  b.own_max_size = b.max_size;
  b.ratio = aspect_ratio_of(style, padding_border);
  if (!b.ratio) return b;
  // A limit is carried from the border box it allows, never below the
  // padding and border; the carried min stays within the other axis's own
  // max, the carried max within its own min.
  const OptSize own_min = b.min_size;
  auto carry = [&](OptSize& limits, bool is_min) {
    auto bounded = [&](float v, OptF own_other_min, OptF own_other_max) {
      return is_min ? maybe_min(v, own_other_max) : maybe_max(v, own_other_min);
    };
    if (transfer.height && !b.size.height && !limits.height && limits.width) {
      limits.height = bounded(b.ratio->height_of(std::max(*limits.width, padding_border.width)), own_min.height,
                              b.own_max_size.height);
    }
    if (transfer.width && !b.size.width && !limits.width && limits.height) {
      limits.width = bounded(b.ratio->width_of(std::max(*limits.height, padding_border.height)), own_min.width,
                             b.own_max_size.width);
    }
  };
  carry(b.min_size, true);
  carry(b.max_size, false);
  return b;
}

BoxSizes box_sizes_for(const Style& style, OptSize parent_size, Size<float> padding_border, bool content_only,
                       Size<bool> known) {
  if (!content_only) return resolve_box_sizes(style, parent_size, padding_border, {!known.width, !known.height});
  BoxSizes b;
  b.ratio = aspect_ratio_of(style, padding_border);
  return b;
}

}  // namespace boxlayout::detail
