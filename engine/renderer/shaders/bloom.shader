// The bright part of the lit frame: colour whose luminance passes the
// threshold. Compiled with the built-in set; no frame runs it.
(
    name: "Bloom",
    resources: [
        (name: "hdrSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "threshold", kind: Float(value: 1.01)),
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
                out vec4 outBloom;
                in vec2 texCoord;

                void main() {
                    vec3 color = texture(hdrSampler, texCoord).rgb;
                    float luminance = dot(color, vec3(0.299, 0.587, 0.114));
                    outBloom = luminance > properties.threshold ? vec4(color, 1.0) : vec4(0.0, 0.0, 0.0, 1.0);
                }
            "#,
        ),
    ],
)
