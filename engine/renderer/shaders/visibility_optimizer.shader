// Folds the per-pixel object masks of an occlusion test into one mask per
// 16 x 16 tile. Output rows run from the bottom, tile rows from the top, so
// output row ty gathers tile row (tiles high - 1 - ty): each tile's mask
// comes from its own pixels. Pixels past the mask's edge count as nothing
// seen.
(
    name: "VisibilityOptimizer",
    resources: [
        (name: "visibilityBuffer", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "viewProjection", kind: Matrix4()),
                (name: "tileSize", kind: Int()),
            ]),
            binding: 0
        ),
    ],
    passes: [
        (
            name: "Primary",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
                stencil_test: None,
                depth_test: Some(LessOrEqual),
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Zero, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;

                void main() {
                    gl_Position = properties.viewProjection * vec4(vertexPosition, 1.0);
                }
            "#,
            fragment_shader: r#"
                layout(location = 0) out uint optimizedMask;

                void main() {
                    int tileSize = properties.tileSize;
                    ivec2 size = textureSize(visibilityBuffer, 0);
                    int tileX = int(gl_FragCoord.x);
                    int tileRow = size.y / tileSize - int(gl_FragCoord.y);
                    uint mask = 0u;
                    for (int r = 0; r < tileSize; ++r) {
                        int fromTop = tileRow * tileSize + r;
                        if (fromTop >= size.y) {
                            break;
                        }
                        int y = size.y - 1 - fromTop;
                        for (int c = 0; c < tileSize; ++c) {
                            int x = tileX * tileSize + c;
                            if (x >= size.x) {
                                break;
                            }
                            // Rounded: a byte read back as 2.9999 must stay 3.
                            uvec4 b = uvec4(texelFetch(visibilityBuffer, ivec2(x, y), 0) * 255.0 + 0.5);
                            mask |= (b.a << 24) | (b.b << 16) | (b.g << 8) | b.r;
                        }
                    }
                    optimizedMask = mask;
                }
            "#,
        ),
    ],
)
