#ifdef GL_ES
precision mediump float;
#endif

varying vec4 v_color;
varying vec2 v_texCoord;

uniform sampler2D u_texture;

void main()
{
    vec4 c = texture2D(u_texture, v_texCoord) * v_color;
    // Rec. 601 luma of the tinted colour; alpha is kept so edges stay soft
    float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = vec4(grey, grey, grey, c.a);
}
