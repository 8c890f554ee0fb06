// The sky: a cube around the observer sampled in the direction of each
// pixel. Covers the whole target; the ambient pass blends over it where
// there is a surface.
(
    name: "SkyBox",
    resources: [
        (name: "cubemapTexture", kind: Texture(kind: SamplerCube, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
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

                out vec3 direction;

                void main() {
                    direction = vertexPosition;
                    gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0);
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;

                in vec3 direction;

                void main() {
                    FragColor = S_SRGBToLinear(texture(cubemapTexture, direction));
                }
            "#,
        ),
    ],
)
