// The engine's standard lit material: deferred geometry pass, forward pass
// for transparent surfaces, and the three shadow map passes. Resource
// declarations are generated from the list below; property groups are read
// as <group>.<property>.
(
    name: "Standard",
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: Normal), binding: 1),
        (name: "metallicTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 2),
        (name: "roughnessTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 3),
        (name: "heightTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 4),
        (name: "emissionTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 5),
        (name: "lightmapTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 6),
        (name: "aoTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 7),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "diffuseColor", kind: Color(r: 255, g: 255, b: 255, a: 255)),
                (name: "texCoordScale", kind: Vector2(value: (1.0, 1.0))),
                (name: "layerIndex", kind: UInt(value: 0)),
                (name: "emissionStrength", kind: Vector3(value: (2.0, 2.0, 2.0))),
                (name: "parallaxCenter", kind: Float(value: 0.0)),
                (name: "parallaxScale", kind: Float(value: 0.08)),
            ]),
            binding: 0
        ),
        (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
        (name: "quarn_boneMatrices", kind: PropertyGroup([]), binding: 2),
        (name: "quarn_graphicsSettings", kind: PropertyGroup([]), binding: 3),
        (name: "quarn_cameraData", kind: PropertyGroup([]), binding: 4),
        (name: "quarn_lightData", kind: PropertyGroup([]), binding: 5),
    ],
    passes: [
        (
            name: "GBuffer",
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;
                layout(location = 1) in vec2 vertexTexCoord;
                layout(location = 2) in vec3 vertexNormal;
                layout(location = 3) in vec4 vertexTangent;
                layout(location = 4) in vec4 boneWeights;
                layout(location = 5) in vec4 boneIndices;
                layout(location = 6) in vec2 vertexSecondTexCoord;

                out vec3 position;
                out vec3 normal;
                out vec2 texCoord;
                out vec3 tangent;
                out vec3 binormal;
                out vec2 secondTexCoord;

                void main() {
                    vec4 localPosition = vec4(vertexPosition, 1.0);
                    vec3 localNormal = vertexNormal;
                    vec3 localTangent = vertexTangent.xyz;
                    if (quarn_instanceData.useSkeletalAnimation) {
                        mat4 skin = mat4(0.0);
                        for (int i = 0; i < 4; ++i) {
                            skin += boneWeights[i] * quarn_boneMatrices.matrices[int(boneIndices[i])];
                        }
                        localPosition = skin * localPosition;
                        localNormal = mat3(skin) * localNormal;
                        localTangent = mat3(skin) * localTangent;
                    }
                    mat3 nm = mat3(quarn_instanceData.worldMatrix);
                    normal = normalize(nm * localNormal);
                    tangent = normalize(nm * localTangent);
                    binormal = normalize(vertexTangent.w * cross(normal, tangent));
                    texCoord = vertexTexCoord * properties.texCoordScale;
                    secondTexCoord = vertexSecondTexCoord;
                    position = vec3(quarn_instanceData.worldMatrix * localPosition);
                    gl_Position = quarn_instanceData.worldViewProjection * localPosition;
                }
            "#,
            fragment_shader: r#"
                layout(location = 0) out vec4 outColor;
                layout(location = 1) out vec4 outNormal;
                layout(location = 2) out vec4 outAmbient;
                layout(location = 3) out vec4 outMaterial;

                in vec3 position;
                in vec3 normal;
                in vec2 texCoord;
                in vec3 tangent;
                in vec3 binormal;
                in vec2 secondTexCoord;

                void main() {
                    mat3 tangentSpace = mat3(tangent, binormal, normal);
                    vec3 toFragment = normalize(position - quarn_cameraData.position);
                    vec2 tc = texCoord;
                    if (quarn_graphicsSettings.usePOM) {
                        vec3 toFragmentTangent = normalize(transpose(tangentSpace) * toFragment);
                        float height = texture(heightTexture, texCoord).r - properties.parallaxCenter;
                        tc = texCoord + toFragmentTangent.xy * height * properties.parallaxScale;
                    }
                    outColor = properties.diffuseColor * texture(diffuseTexture, tc);
                    if (outColor.a < 0.5) {
                        discard;
                    }
                    outColor.a = 1.0;
                    vec3 n = normalize(texture(normalTexture, tc).xyz * 2.0 - 1.0);
                    outNormal = vec4(normalize(tangentSpace * n) * 0.5 + 0.5, 1.0);
                    outMaterial = vec4(texture(metallicTexture, tc).r, texture(roughnessTexture, tc).r,
                                       texture(aoTexture, tc).r, 1.0);
                    outAmbient = vec4(properties.emissionStrength * texture(emissionTexture, tc).rgb
                                      + texture(lightmapTexture, secondTexCoord).rgb, 1.0);
                }
            "#,
        ),
        (
            name: "Forward",
            draw_parameters: DrawParameters(
                cull_face: Some(Back),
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
                layout(location = 4) in vec4 boneWeights;
                layout(location = 5) in vec4 boneIndices;

                out vec2 texCoord;

                void main() {
                    vec4 localPosition = vec4(vertexPosition, 1.0);
                    if (quarn_instanceData.useSkeletalAnimation) {
                        mat4 skin = mat4(0.0);
                        for (int i = 0; i < 4; ++i) {
                            skin += boneWeights[i] * quarn_boneMatrices.matrices[int(boneIndices[i])];
                        }
                        localPosition = skin * localPosition;
                    }
                    texCoord = vertexTexCoord * properties.texCoordScale;
                    gl_Position = quarn_instanceData.worldViewProjection * localPosition;
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;
                in vec2 texCoord;

                void main() {
                    vec4 color = properties.diffuseColor * texture(diffuseTexture, texCoord);
                    FragColor = vec4(color.rgb * quarn_lightData.ambientLightColor.rgb, color.a);
                }
            "#,
        ),
        (
            name: "DirectionalShadow",
            draw_parameters: DrawParameters(
                cull_face: Some(Back),
                color_write: ColorMask(red: false, green: false, blue: false, alpha: false),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;
                layout(location = 1) in vec2 vertexTexCoord;
                layout(location = 4) in vec4 boneWeights;
                layout(location = 5) in vec4 boneIndices;

                out vec2 texCoord;

                void main() {
                    vec4 localPosition = vec4(vertexPosition, 1.0);
                    if (quarn_instanceData.useSkeletalAnimation) {
                        mat4 skin = mat4(0.0);
                        for (int i = 0; i < 4; ++i) {
                            skin += boneWeights[i] * quarn_boneMatrices.matrices[int(boneIndices[i])];
                        }
                        localPosition = skin * localPosition;
                    }
                    texCoord = vertexTexCoord;
                    gl_Position = quarn_instanceData.worldViewProjection * localPosition;
                }
            "#,
            fragment_shader: r#"
                in vec2 texCoord;

                void main() {
                    if (texture(diffuseTexture, texCoord).a < 0.2) {
                        discard;
                    }
                }
            "#,
        ),
        (
            name: "SpotShadow",
            draw_parameters: DrawParameters(
                cull_face: Some(Back),
                color_write: ColorMask(red: false, green: false, blue: false, alpha: false),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;
                layout(location = 1) in vec2 vertexTexCoord;
                layout(location = 4) in vec4 boneWeights;
                layout(location = 5) in vec4 boneIndices;

                out vec2 texCoord;

                void main() {
                    vec4 localPosition = vec4(vertexPosition, 1.0);
                    if (quarn_instanceData.useSkeletalAnimation) {
                        mat4 skin = mat4(0.0);
                        for (int i = 0; i < 4; ++i) {
                            skin += boneWeights[i] * quarn_boneMatrices.matrices[int(boneIndices[i])];
                        }
                        localPosition = skin * localPosition;
                    }
                    texCoord = vertexTexCoord;
                    gl_Position = quarn_instanceData.worldViewProjection * localPosition;
                }
            "#,
            fragment_shader: r#"
                in vec2 texCoord;

                void main() {
                    if (texture(diffuseTexture, texCoord).a < 0.2) {
                        discard;
                    }
                }
            "#,
        ),
        (
            name: "PointShadow",
            draw_parameters: DrawParameters(
                cull_face: Some(Back),
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(Less),
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;
                layout(location = 1) in vec2 vertexTexCoord;
                layout(location = 4) in vec4 boneWeights;
                layout(location = 5) in vec4 boneIndices;

                out vec2 texCoord;
                out vec3 worldPosition;

                void main() {
                    vec4 localPosition = vec4(vertexPosition, 1.0);
                    if (quarn_instanceData.useSkeletalAnimation) {
                        mat4 skin = mat4(0.0);
                        for (int i = 0; i < 4; ++i) {
                            skin += boneWeights[i] * quarn_boneMatrices.matrices[int(boneIndices[i])];
                        }
                        localPosition = skin * localPosition;
                    }
                    texCoord = vertexTexCoord;
                    worldPosition = (quarn_instanceData.worldMatrix * localPosition).xyz;
                    gl_Position = quarn_instanceData.worldViewProjection * localPosition;
                }
            "#,
            fragment_shader: r#"
                in vec2 texCoord;
                in vec3 worldPosition;

                layout(location = 0) out float depth;

                void main() {
                    if (texture(diffuseTexture, texCoord).a < 0.2) {
                        discard;
                    }
                    depth = length(quarn_lightData.lightPosition - worldPosition);
                }
            "#,
        ),
    ],
)
