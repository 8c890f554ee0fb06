// Particles: camera-facing quads that fade where they cut into opaque
// geometry (soft particles), blended over the scene.
(
    name: "StandardParticleSystem",
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "sceneDepth", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "softBoundarySharpnessFactor", kind: Float(value: 100.0)),
                (name: "invScreenSize", kind: Vector2(value: (0.0, 0.0))),
                (name: "projParams", kind: Vector2(value: (0.0, 0.0))),
            ]),
            binding: 0
        ),
        (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
        (name: "quarn_cameraData", kind: PropertyGroup([]), binding: 2),
    ],
    // Blended quads neither fill the G-buffer nor cast shadows.
    disabled_passes: ["GBuffer", "DirectionalShadow", "SpotShadow", "PointShadow"],
    passes: [
        (
            name: "Forward",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
                stencil_test: None,
                depth_test: Some(Less),
                blend: Some(BlendParameters(
                    func: BlendFunc(sfactor: SrcAlpha, dfactor: OneMinusSrcAlpha,
                                    alpha_sfactor: SrcAlpha, alpha_dfactor: OneMinusSrcAlpha),
                    equation: BlendEquation(rgb: Add, alpha: Add),
                )),
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;
                layout(location = 1) in vec2 vertexTexCoord;
                layout(location = 2) in float particleSize;
                layout(location = 3) in float particleRotation;
                layout(location = 4) in vec4 vertexColor;

                out vec2 texCoord;
                out vec4 color;

                void main() {
                    vec2 corner = vertexTexCoord * 2.0 - 1.0;
                    float c = cos(particleRotation);
                    float s = sin(particleRotation);
                    corner = vec2(c * corner.x - s * corner.y, s * corner.x + c * corner.y);
                    vec3 offset = (corner.x * quarn_cameraData.sideVector + corner.y * quarn_cameraData.upVector)
                                  * particleSize;
                    texCoord = vertexTexCoord;
                    color = vertexColor;
                    gl_Position = quarn_cameraData.viewProjectionMatrix
                                  * quarn_instanceData.worldMatrix * vec4(vertexPosition + offset, 1.0);
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;
                in vec2 texCoord;
                in vec4 color;

                float linearDepth(float depth) {
                    return properties.projParams.x * properties.projParams.y
                           / (properties.projParams.y + depth * (properties.projParams.x - properties.projParams.y));
                }

                void main() {
                    float sceneZ = linearDepth(texture(sceneDepth, gl_FragCoord.xy * properties.invScreenSize).r);
                    float particleZ = linearDepth(gl_FragCoord.z);
                    float fade = clamp((sceneZ - particleZ) * properties.softBoundarySharpnessFactor, 0.0, 1.0);
                    FragColor = color * texture(diffuseTexture, texCoord);
                    FragColor.a *= fade;
                }
            "#,
        ),
    ],
)
