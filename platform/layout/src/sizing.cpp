// The sizing step's own sizes of a box under a request, which only
// containers ask for.

#include "sizing.hpp"

namespace boxlayout::detail {

OwnBoxSizes own_box_sizes(const Style& style, OptSize parent_size, Size<float> padding_border, float pb_height,
                          const OptSize& given, Size<bool> given_definite, SizingMode mode) {
  OwnBoxSizes own;
  const SizingContext context = SizingContext::request(mode, {given.width.has_value(), given.height.has_value()});
  own.sizes = box_sizes(style, parent_size, padding_border, context);
  const OptSize known = opt_or(given, own.sizes.clamped());
  own.outer_known = own.sizes.transfer(known);
  const bool height_given_indefinite = given.height && !given_definite.height;
  if (own.outer_known.height && !height_given_indefinite) {
    own.basis_height = std::max(0.0f, *own.outer_known.height - pb_height);
  } else if (height_given_indefinite && own.outer_known.width && given_definite.width && own.sizes.ratio &&
             !own.sizes.size.height) {
    // A height the parent found from the content is no basis, but the one
    // the ratio transfers from the box's definite width is, whatever the
    // content then raised the box to.
    own.basis_height = std::max(0.0f, own.sizes.height_from(*own.outer_known.width) - pb_height);
    own.basis_height_from_ratio = true;
  }
  if (!known.height && own.outer_known.height) {
    const float height = *own.outer_known.height;
    own.take_ratio_height(height, pb_height);
    // The box's own ratio height, which its stretched items take; not when
    // only its content is asked for.
    if (!own.outer_known.height && sizes_from_styles(context)) own.transferred_height = height;
    // A width the box found from its own content first is no basis either.
    if (!given_definite.width) own.basis_height.reset();
  }
  return own;
}

}  // namespace boxlayout::detail
