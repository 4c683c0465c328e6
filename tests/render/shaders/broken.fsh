varying vec2 v_texCoord;
void main() {
    gl_FragColor = this_is_not_glsl(v_texCoord);
}
