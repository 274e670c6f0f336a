#version 450
// Two triangles over the destination rectangle (x0, y0) top-left to
// (x1, y1) bottom-right, in normalised device coordinates.
layout(set = 0, binding = 2) uniform Dest {
  vec4 rect;
} d;
layout(location = 0) out vec2 uv;
void main() {
  const vec2 units[6] =
      vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
  vec2 t = units[gl_VertexIndex];
  uv = t;
  gl_Position = vec4(d.rect.x + (d.rect.z - d.rect.x) * t.x, d.rect.y + (d.rect.w - d.rect.y) * t.y, 0.0, 1.0);
}
