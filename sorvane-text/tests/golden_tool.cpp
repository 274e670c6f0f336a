// Writes the golden paragraph image: sorvane_text_golden <out.png>.

#include <cstdio>

#include "paragraph.hpp"
#include "png.hpp"

// Exits with 2 on a wrong argument count, and with 1 when drawing or writing fails.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
    return 2;
  }
  sorvane_text::Typesetter ts;
  auto px = sorvane_text_test::paragraph_pixels(ts);
  if (!px) {
    // The precision argument of %.*s must be an int, and it bounds the read without needing a
    // terminating null.
    std::fprintf(stderr, "rasterise: %.*s\n", static_cast<int>(scene::message(px.error()).size()),
                 scene::message(px.error()).data());
    return 1;
  }
  if (!sorvane_text_test::write_png(argv[1], {sorvane_text_test::kGoldenWidth, sorvane_text_test::kGoldenHeight, *px})) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
