#version 450
// A triangle in the upper half of clip space (y up): (-1,0), (1,0), (0,1).
void main() {
  vec2 p[3] = vec2[3](vec2(-1.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0));
  gl_Position = vec4(p[gl_VertexIndex], 0.0, 1.0);
}
