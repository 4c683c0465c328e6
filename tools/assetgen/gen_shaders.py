"""Shader sources for the grey look of offline friends (file/gray.vsh, file/gray.fsh).

Written in the subset that GLSL ES 1.00 and GLSL 1.20 both accept; the renderer prepends what a
core-profile context needs. Attribute locations are fixed by the engine: a_position 0, a_color 1,
a_texCoord 2; u_MVPMatrix is the projection, u_texture the sprite's texture.
"""

import os

import common as c

VERTEX = """\
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;

uniform mat4 u_MVPMatrix;

varying vec4 v_color;
varying vec2 v_texCoord;

void main()
{
    gl_Position = u_MVPMatrix * a_position;
    v_color = a_color;
    v_texCoord = a_texCoord;
}
"""

FRAGMENT = """\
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
"""


def generate():
    out = []
    for name, src in (("gray.vsh", VERTEX), ("gray.fsh", FRAGMENT)):
        path = os.path.join(c.RES, "file", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="ascii") as f:
            f.write(src)
        out.append(path)
    return out


if __name__ == "__main__":
    generate()
