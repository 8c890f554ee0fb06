// The diffuse irradiance cube map: the cosine-weighted mean of the
// environment over the hemisphere around each direction, on a 0.1 radian
// grid. Drawn on the unit cube from its centre, like the prefilter.
(
    name: "IrradianceShader",
    resources: [
        (name: "environmentMap", kind: Texture(kind: SamplerCube, fallback: White), binding: 0),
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

                const float sampleDelta = 0.1;

                void main() {
                    vec3 n = normalize(direction);
                    vec3 right = normalize(cross(vec3(0.0, 1.0, 0.0), n));
                    vec3 up = normalize(cross(n, right));

                    vec3 irradiance = vec3(0.0);
                    float sampleCount = 0.0;
                    for (float phi = 0.0; phi < 2.0 * PI; phi += sampleDelta) {
                        for (float theta = 0.0; theta < 0.5 * PI; theta += sampleDelta) {
                            vec3 sampleDirection = sin(theta) * cos(phi) * right + sin(theta) * sin(phi) * up + cos(theta) * n;
                            irradiance += textureLod(environmentMap, sampleDirection, 0.0).rgb * cos(theta) * sin(theta);
                            sampleCount += 1.0;
                        }
                    }
                    FragColor = vec4(PI * irradiance / sampleCount, 1.0);
                }
            "#,
        ),
    ],
)
