#version 450
// Two triangles over the whole target; uv (0,0) at the top-left corner.
// Flat geometry needs no perspective: uv is interpolated linearly, which a
// software rasteriser does with less work per pixel.
layout(location = 0) noperspective out vec2 uv;
const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));
void main() {
  vec2 p = corners[gl_VertexIndex];
  uv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
}
