#pragma once
// Images resampled into device pixels by the rasteriser's own code: every
// pixel is a function of its centre alone, so a picture drawn in parts
// (bands, cached glyph images) has the pixels of one drawn whole. Cairo
// chooses its fixed-point origin by the area it composites, and its
// samples move with it.

#include <cairo.h>

#include "scene/brush.hpp"
#include "scene/geometry.hpp"

namespace scene::sample {

// How texels are read: each axis's extend, or transparent outside the
// image (a colour glyph's strike), and the filter: nearest (low), bilinear
// (medium), or, for high, bilinear where the image grows and the average
// of the pixel's footprint where it shrinks.
struct Sampling {
  Extend x_extend = Extend::Pad;
  Extend y_extend = Extend::Pad;
  bool clear_outside = false;
  ImageQuality quality = ImageQuality::Medium;
};

// A new ARGB32 surface of w × h device pixels whose top-left pixel is
// device pixel (x0, y0), each pixel the image sampled at its centre mapped
// by `inv` (device to image pixels). Null if the surface cannot be made.
cairo_surface_t* resample(cairo_surface_t* image, int x0, int y0, int w, int h, const Affine& inv,
                          const Sampling& how);

// Whether `inv` maps device pixels onto image pixels one to one (a whole-
// pixel translation): the image is then drawn as it is, with no sampling.
bool whole_pixel_shift(const Affine& inv);

}  // namespace scene::sample
