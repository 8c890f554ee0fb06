// Draws every tested object's box (instance i is object i) against the
// scene's depth. A fragment that passes sets the object's bit in the mask
// of its tile, at the object's place in that tile's list; additive blending
// of distinct bits gives their union per pixel (bits 0-7 in red, 8-15 in
// green, 16-23 in blue, 24-31 in alpha).
(
    name: "Visibility",
    resources: [
        (name: "matrices", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "tileBuffer", kind: Texture(kind: USampler2D, fallback: White), binding: 1),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "viewProjection", kind: Matrix4()),
                (name: "tileSize", kind: Int()),
                (name: "frameBufferHeight", kind: Float()),
            ]),
            binding: 0
        ),
    ],
    passes: [
        (
            name: "Primary",
            draw_parameters: DrawParameters(
                cull_face: Some(Back),
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
                stencil_test: None,
                depth_test: Some(LessOrEqual),
                blend: Some(BlendParameters(
                    func: BlendFunc(sfactor: One, dfactor: One, alpha_sfactor: One, alpha_dfactor: One),
                    equation: BlendEquation(rgb: Add, alpha: Add),
                )),
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Zero, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;

                flat out int objectIndex;

                void main() {
                    // Four texels a matrix, rows of a multiple of four texels.
                    int width = textureSize(matrices, 0).x;
                    int first = gl_InstanceID * 4;
                    ivec2 at = ivec2(first % width, first / width);
                    mat4 world = mat4(
                        texelFetch(matrices, at, 0),
                        texelFetch(matrices, at + ivec2(1, 0), 0),
                        texelFetch(matrices, at + ivec2(2, 0), 0),
                        texelFetch(matrices, at + ivec2(3, 0), 0));
                    objectIndex = gl_InstanceID;
                    gl_Position = properties.viewProjection * world * vec4(vertexPosition, 1.0);
                }
            "#,
            fragment_shader: r#"
                layout(location = 0) out vec4 visibilityMask;

                flat in int objectIndex;

                void main() {
                    int tileSize = properties.tileSize;
                    int column = int(gl_FragCoord.x) / tileSize;
                    int row = int(properties.frameBufferHeight - gl_FragCoord.y) / tileSize;
                    int first = column * 33;
                    int count = int(texelFetch(tileBuffer, ivec2(first, row), 0).r);
                    uint mask = 0u;
                    for (int b = 0; b < count; ++b) {
                        if (int(texelFetch(tileBuffer, ivec2(first + 1 + b, row), 0).r) == objectIndex) {
                            mask = 1u << uint(b);
                            break;
                        }
                    }
                    visibilityMask = vec4(uvec4(mask, mask >> 8, mask >> 16, mask >> 24) & 255u) / 255.0;
                }
            "#,
        ),
    ],
)
