#version 440
// A picture's quad: the position through the scene graph's matrix, the texture place passed on.
layout(location = 0) in vec4 qt_VertexPosition;
layout(location = 1) in vec2 qt_VertexTexCoord;
layout(location = 0) out vec2 place;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};

void main()
{
    place = qt_VertexTexCoord;
    gl_Position = qt_Matrix * qt_VertexPosition;
}
