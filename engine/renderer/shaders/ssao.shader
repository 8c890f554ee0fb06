// Ambient occlusion in view space from depth and normals: 32 kernel
// samples in the hemisphere around the normal, turned per pixel by the
// tiled noise; a sample counts when the surface seen at its screen point
// lies in front of it. Writes 1 where nothing occludes.
(
    name: "SSAO",
    resources: [
        (name: "depthSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "normalSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (name: "noiseSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "inverseProjectionMatrix", kind: Matrix4()),
                (name: "projectionMatrix", kind: Matrix4()),
                (name: "kernel", kind: Vector3Array(max_len: 32, value: [])),
                (name: "noiseScale", kind: Vector2()),
                (name: "viewMatrix", kind: Matrix3()),
                (name: "radius", kind: Float()),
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
                out float FragColor;
                in vec2 texCoord;

                const int kernelSize = 32;
                const float rangeBias = 0.04;

                vec3 viewPositionAt(vec2 uv) {
                    float depth = textureLod(depthSampler, uv, 0.0).r;
                    return S_UnProject(vec3(uv, depth), properties.inverseProjectionMatrix);
                }

                void main() {
                    vec3 fragmentPosition = viewPositionAt(texCoord);
                    vec3 worldNormal = texture(normalSampler, texCoord).xyz * 2.0 - 1.0;
                    vec3 normal = normalize(properties.viewMatrix * worldNormal);

                    vec3 random = normalize(texture(noiseSampler, texCoord * properties.noiseScale).xyz * 2.0 - 1.0);
                    vec3 tangent = normalize(random - normal * dot(random, normal));
                    vec3 bitangent = normalize(cross(normal, tangent));
                    mat3 tbn = mat3(tangent, bitangent, normal);

                    float occlusion = 0.0;
                    for (int i = 0; i < kernelSize; ++i) {
                        vec3 samplePosition = fragmentPosition + tbn * properties.kernel[i] * properties.radius;
                        vec4 offset = properties.projectionMatrix * vec4(samplePosition, 1.0);
                        vec2 sampleUv = offset.xy / offset.w * 0.5 + 0.5;
                        float seenDepth = viewPositionAt(sampleUv).z;
                        float rangeCheck = smoothstep(0.0, 1.0, properties.radius / abs(fragmentPosition.z - seenDepth));
                        if (seenDepth > samplePosition.z + rangeBias) {
                            occlusion += rangeCheck;
                        }
                    }
                    FragColor = 1.0 - occlusion / float(kernelSize);
                }
            "#,
        ),
    ],
)
