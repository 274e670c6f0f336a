#pragma once
// What a scene holds of a double: the nearest float. Oracles draw the
// points and transforms a scene encoded, not the doubles it was given.

namespace scene_test {

// The float is stored and read back through a volatile: GCC 12's SLP
// vectorizer drops a plain double(float(v)) at -O2 and keeps the double.
inline double held_as_float(double v) {
  volatile float f = static_cast<float>(v);
  return f;
}

}  // namespace scene_test
