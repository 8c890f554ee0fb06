// One level of the prefiltered specular cube map: the environment seen
// through a GGX lobe of the level's roughness around each direction, from
// 64 importance samples. Drawn on the unit cube from its centre, so the
// cube's vertex positions are the sampling directions.
(
    name: "ReflectionCubeMapPrefilter",
    resources: [
        (name: "environmentMap", kind: Texture(kind: SamplerCube, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "roughness", kind: Float()),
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

                const uint SAMPLE_COUNT = 64u;

                float RadicalInverse(uint bits) {
                    bits = (bits << 16u) | (bits >> 16u);
                    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
                    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
                    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
                    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
                    return float(bits) * 2.3283064e-10;
                }

                vec3 ImportanceSampleGGX(vec2 xi, vec3 n, float roughness) {
                    float a = roughness * roughness;
                    float phi = 2.0 * PI * xi.x;
                    float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (a * a - 1.0) * xi.y));
                    float sinTheta = sqrt(1.0 - cosTheta * cosTheta);
                    vec3 h = vec3(cos(phi) * sinTheta, sin(phi) * sinTheta, cosTheta);
                    vec3 up = abs(n.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
                    vec3 tangent = normalize(cross(up, n));
                    vec3 bitangent = cross(n, tangent);
                    return normalize(tangent * h.x + bitangent * h.y + n * h.z);
                }

                void main() {
                    vec3 n = normalize(direction);
                    float totalWeight = 0.0;
                    vec3 color = vec3(0.0);
                    for (uint i = 0u; i < SAMPLE_COUNT; ++i) {
                        vec2 xi = vec2(float(i) / float(SAMPLE_COUNT), RadicalInverse(i));
                        vec3 h = ImportanceSampleGGX(xi, n, properties.roughness);
                        vec3 l = normalize(2.0 * dot(n, h) * h - n);
                        float nDotL = max(dot(n, l), 0.0);
                        if (nDotL > 0.0) {
                            color += textureLod(environmentMap, l, 0.0).rgb * nDotL;
                            totalWeight += nDotL;
                        }
                    }
                    FragColor = vec4(color / totalWeight, 1.0);
                }
            "#,
        ),
    ],
)
