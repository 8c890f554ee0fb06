// One step of the luminance chain: the mean of a 2 x 2 block. Compiled with
// the built-in set; no frame runs it.
(
    name: "HdrDownscale",
    resources: [
        (name: "lumSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "invSize", kind: Vector2()),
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
                depth_test: None,
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;
                layout(location = 1) in vec2 vertexTexCoord;

                out vec2 texCoord;

                void main() {
                    texCoord = vertexTexCoord;
                    gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0);
                }
            "#,
            fragment_shader: r#"
                out float outLum;
                in vec2 texCoord;

                void main() {
                    vec2 h = properties.invSize * 0.5;
                    outLum = 0.25 * (texture(lumSampler, texCoord + vec2(-h.x, -h.y)).r
                        + texture(lumSampler, texCoord + vec2(h.x, -h.y)).r
                        + texture(lumSampler, texCoord + vec2(-h.x, h.y)).r
                        + texture(lumSampler, texCoord + vec2(h.x, h.y)).r);
                }
            "#,
        ),
    ],
)
