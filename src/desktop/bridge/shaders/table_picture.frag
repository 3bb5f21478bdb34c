#version 440
// A picture in its own colours turned into the display's through a 3D table, as the processor's
// table kernels do it: each channel's cell along its axis (a node at every 8-bit value up to 8,
// then 32 equal cells up to 255), the four corners of the pixel's tetrahedron weighted by its place
// in the cell. The table is a texture of 41 rows (red) of 41 × 41 nodes (green, then blue), two
// texels a node: the high bytes of the 16-bit outputs, then the low bytes. Read with nearest
// filtering at the texels' centres, so every node comes back exactly.
layout(location = 0) in vec2 place;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};
layout(binding = 1) uniform sampler2D picture;
layout(binding = 2) uniform sampler2D table;

const float grid = 41.0;
const float fine = 8.0;
const float coarse = 32.0;

vec3 node(vec3 at)
{
    float x = (at.g * grid + at.b) * 2.0;
    float y = (at.r + 0.5) / grid;
    float width = grid * grid * 2.0;
    vec3 hi = floor(texture(table, vec2((x + 0.5) / width, y)).rgb * 255.0 + 0.5);
    vec3 lo = floor(texture(table, vec2((x + 1.5) / width, y)).rgb * 255.0 + 0.5);
    return (hi * 256.0 + lo) / 65535.0;
}

void main()
{
    vec4 source = texture(picture, place);
    vec3 v = clamp(source.rgb, 0.0, 1.0) * 255.0;
    vec3 q = (v - fine) * coarse / (255.0 - fine);
    vec3 coarse_cell = min(fine + floor(max(q, 0.0)), grid - 2.0);
    vec3 fine_cell = floor(v);
    vec3 below = step(v, vec3(fine - 0.0001));
    vec3 cell = mix(coarse_cell, fine_cell, below);
    vec3 f = mix(q - (coarse_cell - fine), v - fine_cell, below);

    // The axis walked first (the largest place) and the one walked last (the smallest); ties go
    // red, green, blue, as in the processor's kernels.
    bool rg = f.r >= f.g;
    bool rb = f.r >= f.b;
    bool gb = f.g >= f.b;
    vec3 first = (rg && rb) ? vec3(1.0, 0.0, 0.0) : (gb ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0));
    vec3 last = (rb && gb) ? vec3(0.0, 0.0, 1.0) : (rg ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0));
    float hi = max(f.r, max(f.g, f.b));
    float lo = min(f.r, min(f.g, f.b));
    float mid = f.r + f.g + f.b - hi - lo;

    vec3 c0 = node(cell);
    vec3 c1 = node(cell + first);
    vec3 c2 = node(cell + vec3(1.0) - last);
    vec3 c3 = node(cell + vec3(1.0));
    vec3 rgb = c0 * (1.0 - hi) + c1 * (hi - mid) + c2 * (mid - lo) + c3 * lo;
    fragColor = vec4(rgb * source.a, source.a) * qt_Opacity;
}
