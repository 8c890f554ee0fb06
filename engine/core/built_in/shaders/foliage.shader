// glTF materials whose name asks for wind sway: the standard glTF surface with
// vertices displaced by the wind, both sides drawn.
(
    name: "GLTFFoliageShader",
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: Normal), binding: 1),
        (name: "metallicRoughnessTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "heightTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 3),
        (name: "emissionTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 4),
        (name: "lightmapTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 5),
        (name: "aoTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 6),
        (name: "blendShapesStorage", kind: Texture(kind: Sampler3D, fallback: Volume), binding: 7),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "texCoordScale", kind: Vector2(value: (1.0, 1.0))),
                (name: "layerIndex", kind: UInt(value: 0)),
                (name: "emissionStrength", kind: Vector3(value: (2.0, 2.0, 2.0))),
                (name: "diffuseColor", kind: Color(r: 255, g: 255, b: 255, a: 255)),
                (name: "parallaxCenter", kind: Float(value: 0.0)),
                (name: "parallaxScale", kind: Float(value: 0.08)),
                (name: "metallicFactor", kind: Float(value: 1.0)),
                (name: "roughnessFactor", kind: Float(value: 1.0)),
                (name: "swayAmplitude", kind: Float(value: 0.08)),
                (name: "swayFrequency", kind: Float(value: 1.3)),
                (name: "swayFlutterAmp", kind: Float(value: 0.03)),
                (name: "swayFlutterFreq", kind: Float(value: 3.1)),
                (name: "swayMaskGamma", kind: Float(value: 1.0)),
                (name: "swayWaveHeight", kind: Float(value: 0.4)),
                (name: "swayTime", kind: Float(value: 0.0)),
                (name: "swayWindDir", kind: Vector2(value: (1.0, 0.0))),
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
            draw_parameters: DrawParameters(
                cull_face: None,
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
                layout(location = 2) in vec3 vertexNormal;
                layout(location = 3) in vec4 vertexTangent;
                // Skinned surfaces carry bone weights at location 4, static ones their second texture
                // coordinates; a light map gives a layout without them a second set at location 6.
                layout(location = 4) in vec4 boneWeights;
                layout(location = 5) in vec4 boneIndices;
                layout(location = 6) in vec2 addedSecondTexCoord;

                out vec3 position;
                out vec3 normal;
                out vec2 texCoord;
                out vec3 tangent;
                out vec3 binormal;
                out vec2 secondTexCoord;

                float blendShapeWeight(int shape) {
                    return quarn_instanceData.blendShapesWeights[shape / 4][shape % 4];
                }

                mat4 skinMatrix() {
                    mat4 skin = mat4(0.0);
                    for (int i = 0; i < 4; ++i) {
                        skin += quarn_boneMatrices.matrices[int(boneIndices[i])] * boneWeights[i];
                    }
                    return skin;
                }

                // Wind sway in the model's local frame; w is the world position before the sway.
                vec3 sway(vec3 p, vec3 w) {
                    float h = max(properties.swayWaveHeight, 0.001);
                    float m = pow(clamp(p.y / h, 0.0, 1.0), max(properties.swayMaskGamma, 0.001));
                    float phase = w.x * 0.11 + w.z * 0.07;
                    float mainWave = sin(properties.swayTime * properties.swayFrequency + phase);
                    float flutter = sin(properties.swayTime * properties.swayFlutterFreq + phase * 1.9);
                    float len = length(properties.swayWindDir);
                    vec2 d = len <= 0.0001 ? vec2(1.0, 0.0) : properties.swayWindDir / len;
                    float a = mainWave * properties.swayAmplitude + flutter * properties.swayFlutterAmp;
                    return p + vec3(d.x * a, 0.0, d.y * a) * m;
                }

                void main() {
                    vec4 localPosition = vec4(vertexPosition, 1.0);
                    vec3 localNormal = vertexNormal;
                    vec3 localTangent = vertexTangent.xyz;
                    for (int i = 0; i < quarn_instanceData.blendShapesCount; ++i) {
                        float weight = blendShapeWeight(i);
                        TBlendShapeOffsets offsets = S_FetchBlendShapeOffsets(blendShapesStorage, gl_VertexID, i);
                        localPosition.xyz += offsets.position * weight;
                        localNormal += offsets.normal * weight;
                        localTangent += offsets.tangent * weight;
                    }
                    if (quarn_instanceData.useSkeletalAnimation) {
                        mat4 skin = skinMatrix();
                        localPosition = skin * localPosition;
                        localNormal = mat3(skin) * localNormal;
                        localTangent = mat3(skin) * localTangent;
                    }
                    vec3 preSwayWorld = (quarn_instanceData.worldMatrix * localPosition).xyz;
                    localPosition = vec4(sway(localPosition.xyz, preSwayWorld), 1.0);
                    mat3 world = mat3(quarn_instanceData.worldMatrix);
                    normal = normalize(world * localNormal);
                    tangent = normalize(world * localTangent);
                    binormal = normalize(vertexTangent.w * cross(normal, tangent));
                    texCoord = vertexTexCoord;
                    secondTexCoord = quarn_instanceData.useSkeletalAnimation ? addedSecondTexCoord : boneWeights.xy;
                    position = vec3(quarn_instanceData.worldMatrix * localPosition);
                    gl_Position = quarn_instanceData.worldViewProjection * localPosition;
                }
            "#,
            fragment_shader: r#"
                layout(location = 0) out vec4 outColor;
                layout(location = 1) out vec4 outNormal;
                layout(location = 2) out vec4 outAmbient;
                layout(location = 3) out vec4 outMaterial;
                layout(location = 4) out uint outDecalMask;

                in vec3 position;
                in vec3 normal;
                in vec2 texCoord;
                in vec3 tangent;
                in vec3 binormal;
                in vec2 secondTexCoord;

                void main() {
                    vec3 n0 = gl_FrontFacing ? normal : -normal;
                    mat3 tangentSpace = mat3(tangent, binormal, n0);
                    vec3 toFragment = normalize(position - quarn_cameraData.position);
                    vec2 tc = texCoord * properties.texCoordScale;
                    if (quarn_graphicsSettings.usePOM) {
                        vec3 toEyeTangent = normalize(transpose(tangentSpace) * -toFragment);
                        tc = S_ComputeParallaxTextureCoordinates(heightTexture, toEyeTangent, tc, properties.parallaxCenter,
                                                                 properties.parallaxScale);
                    }
                    outColor = properties.diffuseColor * texture(diffuseTexture, tc);
                    if (outColor.a < 0.5) {
                        discard;
                    }
                    outColor.a = 1.0;
                    vec3 n = normalize(texture(normalTexture, tc).xyz * 2.0 - 1.0);
                    outNormal = vec4(normalize(tangentSpace * n) * 0.5 + 0.5, 1.0);
                    vec4 metallicRoughness = texture(metallicRoughnessTexture, tc);
                    outMaterial = vec4(properties.metallicFactor * metallicRoughness.b,
                                       properties.roughnessFactor * metallicRoughness.g, texture(aoTexture, tc).r, 1.0);
                    outAmbient = vec4(properties.emissionStrength * texture(emissionTexture, tc).rgb
                                      + texture(lightmapTexture, secondTexCoord).rgb, 1.0);
                    outDecalMask = properties.layerIndex;
                }
            "#,
        ),
        (
            name: "Forward",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: true,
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

                float blendShapeWeight(int shape) {
                    return quarn_instanceData.blendShapesWeights[shape / 4][shape % 4];
                }

                mat4 skinMatrix() {
                    mat4 skin = mat4(0.0);
                    for (int i = 0; i < 4; ++i) {
                        skin += quarn_boneMatrices.matrices[int(boneIndices[i])] * boneWeights[i];
                    }
                    return skin;
                }

                void main() {
                    vec4 localPosition = vec4(vertexPosition, 1.0);
                    for (int i = 0; i < quarn_instanceData.blendShapesCount; ++i) {
                        TBlendShapeOffsets offsets = S_FetchBlendShapeOffsets(blendShapesStorage, gl_VertexID, i);
                        localPosition.xyz += offsets.position * blendShapeWeight(i);
                    }
                    if (quarn_instanceData.useSkeletalAnimation) {
                        localPosition = skinMatrix() * localPosition;
                    }
                    texCoord = vertexTexCoord;
                    gl_Position = quarn_instanceData.worldViewProjection * localPosition;
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;
                in vec2 texCoord;

                void main() {
                    FragColor = properties.diffuseColor * texture(diffuseTexture, texCoord);
                }
            "#,
        ),
        (
            name: "DirectionalShadow",
            draw_parameters: DrawParameters(
                cull_face: None,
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

                float blendShapeWeight(int shape) {
                    return quarn_instanceData.blendShapesWeights[shape / 4][shape % 4];
                }

                mat4 skinMatrix() {
                    mat4 skin = mat4(0.0);
                    for (int i = 0; i < 4; ++i) {
                        skin += quarn_boneMatrices.matrices[int(boneIndices[i])] * boneWeights[i];
                    }
                    return skin;
                }

                // Wind sway in the model's local frame; w is the world position before the sway.
                vec3 sway(vec3 p, vec3 w) {
                    float h = max(properties.swayWaveHeight, 0.001);
                    float m = pow(clamp(p.y / h, 0.0, 1.0), max(properties.swayMaskGamma, 0.001));
                    float phase = w.x * 0.11 + w.z * 0.07;
                    float mainWave = sin(properties.swayTime * properties.swayFrequency + phase);
                    float flutter = sin(properties.swayTime * properties.swayFlutterFreq + phase * 1.9);
                    float len = length(properties.swayWindDir);
                    vec2 d = len <= 0.0001 ? vec2(1.0, 0.0) : properties.swayWindDir / len;
                    float a = mainWave * properties.swayAmplitude + flutter * properties.swayFlutterAmp;
                    return p + vec3(d.x * a, 0.0, d.y * a) * m;
                }

                void main() {
                    vec4 localPosition = vec4(vertexPosition, 1.0);
                    for (int i = 0; i < quarn_instanceData.blendShapesCount; ++i) {
                        TBlendShapeOffsets offsets = S_FetchBlendShapeOffsets(blendShapesStorage, gl_VertexID, i);
                        localPosition.xyz += offsets.position * blendShapeWeight(i);
                    }
                    if (quarn_instanceData.useSkeletalAnimation) {
                        localPosition = skinMatrix() * localPosition;
                    }
                    vec3 preSwayWorld = (quarn_instanceData.worldMatrix * localPosition).xyz;
                    localPosition = vec4(sway(localPosition.xyz, preSwayWorld), 1.0);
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
                cull_face: None,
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

                float blendShapeWeight(int shape) {
                    return quarn_instanceData.blendShapesWeights[shape / 4][shape % 4];
                }

                mat4 skinMatrix() {
                    mat4 skin = mat4(0.0);
                    for (int i = 0; i < 4; ++i) {
                        skin += quarn_boneMatrices.matrices[int(boneIndices[i])] * boneWeights[i];
                    }
                    return skin;
                }

                // Wind sway in the model's local frame; w is the world position before the sway.
                vec3 sway(vec3 p, vec3 w) {
                    float h = max(properties.swayWaveHeight, 0.001);
                    float m = pow(clamp(p.y / h, 0.0, 1.0), max(properties.swayMaskGamma, 0.001));
                    float phase = w.x * 0.11 + w.z * 0.07;
                    float mainWave = sin(properties.swayTime * properties.swayFrequency + phase);
                    float flutter = sin(properties.swayTime * properties.swayFlutterFreq + phase * 1.9);
                    float len = length(properties.swayWindDir);
                    vec2 d = len <= 0.0001 ? vec2(1.0, 0.0) : properties.swayWindDir / len;
                    float a = mainWave * properties.swayAmplitude + flutter * properties.swayFlutterAmp;
                    return p + vec3(d.x * a, 0.0, d.y * a) * m;
                }

                void main() {
                    vec4 localPosition = vec4(vertexPosition, 1.0);
                    for (int i = 0; i < quarn_instanceData.blendShapesCount; ++i) {
                        TBlendShapeOffsets offsets = S_FetchBlendShapeOffsets(blendShapesStorage, gl_VertexID, i);
                        localPosition.xyz += offsets.position * blendShapeWeight(i);
                    }
                    if (quarn_instanceData.useSkeletalAnimation) {
                        localPosition = skinMatrix() * localPosition;
                    }
                    vec3 preSwayWorld = (quarn_instanceData.worldMatrix * localPosition).xyz;
                    localPosition = vec4(sway(localPosition.xyz, preSwayWorld), 1.0);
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
                cull_face: None,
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

                float blendShapeWeight(int shape) {
                    return quarn_instanceData.blendShapesWeights[shape / 4][shape % 4];
                }

                mat4 skinMatrix() {
                    mat4 skin = mat4(0.0);
                    for (int i = 0; i < 4; ++i) {
                        skin += quarn_boneMatrices.matrices[int(boneIndices[i])] * boneWeights[i];
                    }
                    return skin;
                }

                // Wind sway in the model's local frame; w is the world position before the sway.
                vec3 sway(vec3 p, vec3 w) {
                    float h = max(properties.swayWaveHeight, 0.001);
                    float m = pow(clamp(p.y / h, 0.0, 1.0), max(properties.swayMaskGamma, 0.001));
                    float phase = w.x * 0.11 + w.z * 0.07;
                    float mainWave = sin(properties.swayTime * properties.swayFrequency + phase);
                    float flutter = sin(properties.swayTime * properties.swayFlutterFreq + phase * 1.9);
                    float len = length(properties.swayWindDir);
                    vec2 d = len <= 0.0001 ? vec2(1.0, 0.0) : properties.swayWindDir / len;
                    float a = mainWave * properties.swayAmplitude + flutter * properties.swayFlutterAmp;
                    return p + vec3(d.x * a, 0.0, d.y * a) * m;
                }

                void main() {
                    vec4 localPosition = vec4(vertexPosition, 1.0);
                    for (int i = 0; i < quarn_instanceData.blendShapesCount; ++i) {
                        TBlendShapeOffsets offsets = S_FetchBlendShapeOffsets(blendShapesStorage, gl_VertexID, i);
                        localPosition.xyz += offsets.position * blendShapeWeight(i);
                    }
                    if (quarn_instanceData.useSkeletalAnimation) {
                        localPosition = skinMatrix() * localPosition;
                    }
                    vec3 preSwayWorld = (quarn_instanceData.worldMatrix * localPosition).xyz;
                    localPosition = vec4(sway(localPosition.xyz, preSwayWorld), 1.0);
                    worldPosition = (quarn_instanceData.worldMatrix * localPosition).xyz;
                    texCoord = vertexTexCoord;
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
