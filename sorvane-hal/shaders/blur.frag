#version 450
// One direction of a separable Gaussian, normalised by the sum of the
// weights actually taken, so a kernel cut at the radius keeps brightness.
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1) uniform sampler smp;
layout(set = 0, binding = 2) uniform Params {
  vec2 direction;
  vec2 pixel;
  float sigma;
  float radius;
  vec2 pad;
} p;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main() {
  vec2 step_uv = p.direction * p.pixel;
  int r = int(p.radius);
  float two_s2 = 2.0 * p.sigma * p.sigma;
  vec4 acc = vec4(0.0);
  float wsum = 0.0;
  for (int i = -r; i <= r; ++i) {
    float fi = float(i);
    float w = exp(-(fi * fi) / two_s2);
    acc += texture(sampler2D(src, smp), uv + step_uv * fi) * w;
    wsum += w;
  }
  color = acc / wsum;
}
