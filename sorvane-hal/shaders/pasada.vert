#version 450
// One triangle over the whole target: corners (-1,-1), (3,-1), (-1,3);
// uv (0,0) is the target's top-left corner.
layout(location = 0) out vec2 uv;
void main() {
  const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  vec2 p = corners[gl_VertexIndex];
  uv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
}
