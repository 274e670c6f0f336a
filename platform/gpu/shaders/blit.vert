#version 450
// One triangle over the whole target; uv (0,0) at the top-left corner.
layout(location = 0) out vec2 uv;
void main() {
  vec2 p = vec2(float((gl_VertexIndex & 1) * 4 - 1), float((gl_VertexIndex & 2) * 2 - 1));
  uv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
}
