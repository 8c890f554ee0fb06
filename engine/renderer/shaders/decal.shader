// Projects a decal's maps onto what the G-buffer holds inside the decal's
// unit box, along the box's local y axis, only where the surface's decal
// layer equals the decal's. Blends over the albedo and normal targets.
(
    name: "Decal",
    resources: [
        (name: "sceneDepth", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "decalMask", kind: Texture(kind: USampler2D, fallback: White), binding: 3),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "invViewProj", kind: Matrix4()),
                (name: "invWorldDecal", kind: Matrix4()),
                (name: "resolution", kind: Vector2()),
                (name: "color", kind: Vector4()),
                (name: "layerIndex", kind: UInt()),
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

                out vec4 clipSpacePosition;

                void main() {
                    clipSpacePosition = properties.worldViewProjection * vec4(vertexPosition, 1.0);
                    gl_Position = clipSpacePosition;
                }
            "#,
            fragment_shader: r#"
                layout(location = 0) out vec4 outDiffuseMap;
                layout(location = 1) out vec4 outNormalMap;

                in vec4 clipSpacePosition;

                void main() {
                    // The pixel's own centre. Half a texel more would land on the
                    // texel edge, and nearest sampling would read the neighbour's
                    // mask and depth: the decal would shift by a pixel and bleed
                    // onto surfaces of other layers.
                    vec2 screenPos = clipSpacePosition.xy / clipSpacePosition.w;
                    vec2 texCoord = (1.0 + screenPos) / 2.0;

                    uint mask = texture(decalMask, texCoord).r;
                    if (mask != properties.layerIndex) {
                        discard;
                    }

                    float depth = texture(sceneDepth, texCoord).r;
                    vec4 sceneWorldPosition = properties.invViewProj * vec4(texCoord * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
                    vec3 worldPosition = sceneWorldPosition.xyz / sceneWorldPosition.w;

                    vec4 decalSpacePosition = properties.invWorldDecal * vec4(worldPosition, 1.0);
                    vec3 a = abs(decalSpacePosition.xyz);
                    if (a.x > 0.5 || a.y > 0.5 || a.z > 0.5) {
                        discard;
                    }

                    vec2 decalTexCoord = decalSpacePosition.xz + 0.5;
                    outDiffuseMap = properties.color * texture(diffuseTexture, decalTexCoord);

                    vec3 fragmentTangent = normalize(dFdx(worldPosition));
                    vec3 fragmentBinormal = normalize(dFdy(worldPosition));
                    vec3 fragmentNormal = normalize(cross(fragmentTangent, fragmentBinormal));
                    mat3 tangentToWorld = mat3(fragmentTangent, fragmentBinormal, fragmentNormal);
                    vec3 rawNormal = texture(normalTexture, decalTexCoord).xyz * 2.0 - 1.0;
                    vec3 worldNormal = normalize(tangentToWorld * rawNormal);
                    outNormalMap = vec4(worldNormal * 0.5 + 0.5, outDiffuseMap.a);
                }
            "#,
        ),
    ],
)
