// The first-person weapon: physically based sun, point and spot lights
// and image-based ambient light in the forward pass, with the maths of the
// deferred passes so that the weapon matches the world. Drawn forward so
// that it stays out of the scene-colour snapshot that glass samples, and
// because the additive sun pass cannot be run twice. The shadow passes only
// exist so that every pass name resolves; viewmodels cast no shadows.
(
    name: "ViewmodelPbr",
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: Normal), binding: 1),
        (name: "metallicRoughnessTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "prefilteredSpecularMap0", kind: Texture(kind: SamplerCube, fallback: White), binding: 3),
        (name: "prefilteredSpecularMap1", kind: Texture(kind: SamplerCube, fallback: White), binding: 4),
        (name: "irradianceMap0", kind: Texture(kind: SamplerCube, fallback: White), binding: 5),
        (name: "irradianceMap1", kind: Texture(kind: SamplerCube, fallback: White), binding: 6),
        (name: "brdfLUT", kind: Texture(kind: Sampler2D, fallback: White), binding: 7),
        (name: "shadowCascade0", kind: Texture(kind: Sampler2D, fallback: White), binding: 8),
        (name: "shadowCascade1", kind: Texture(kind: Sampler2D, fallback: White), binding: 9),
        (name: "shadowCascade2", kind: Texture(kind: Sampler2D, fallback: White), binding: 10),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "sunDirection", kind: Vector3(value: (0.0, 1.0, 0.0))),
                (name: "sunColor", kind: Vector3(value: (1.0, 1.0, 1.0))),
                (name: "normalScale", kind: Float(value: 1.0)),
                (name: "metallicFactor", kind: Float(value: 1.0)),
                (name: "roughnessFactor", kind: Float(value: 1.0)),
                (name: "iblIntensity", kind: Float(value: 1.0)),
                (name: "diffuseColor", kind: Color(r: 255, g: 255, b: 255, a: 255)),
            ]),
            binding: 0
        ),
        (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
        (name: "quarn_cameraData", kind: PropertyGroup([]), binding: 2),
        (
            name: "quarn_iblData",
            kind: PropertyGroup([
                (name: "probeBlend", kind: Float(value: 0.0)),
                (name: "skyboxLighting", kind: Bool(value: false)),
            ]),
            binding: 3
        ),
        // Declared in full, in the order the renderer writes it.
        (
            name: "quarn_csmData",
            kind: PropertyGroup([
                (name: "lightViewProjMatrices", kind: Matrix4Array(max_len: 3, value: [])),
                (name: "cascadeDistances", kind: FloatArray(max_len: 3, value: [])),
                (name: "shadowBias", kind: Float(value: 0.0)),
                (name: "shadowsEnabled", kind: Bool(value: false)),
                (name: "softShadows", kind: Bool(value: false)),
            ]),
            binding: 4
        ),
        (name: "quarn_lightsBlock", kind: PropertyGroup([]), binding: 5),
    ],
    passes: [
        (
            name: "Forward",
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
                layout(location = 2) in vec3 vertexNormal;
                layout(location = 3) in vec4 vertexTangent;

                out vec3 worldPosition;
                out vec2 texCoord;
                out vec3 worldNormal;
                out vec3 worldTangent;
                out vec3 worldBinormal;

                void main() {
                    mat4 world = quarn_instanceData.worldMatrix;
                    worldPosition = (world * vec4(vertexPosition, 1.0)).xyz;
                    texCoord = vertexTexCoord;
                    mat3 m = mat3(world);
                    worldNormal = normalize(m * vertexNormal);
                    worldTangent = normalize(m * vertexTangent.xyz);
                    worldBinormal = vertexTangent.w * cross(worldNormal, worldTangent);
                    gl_Position = quarn_instanceData.worldViewProjection * vec4(vertexPosition, 1.0);
                }
            "#,
            fragment_shader: r#"
                in vec3 worldPosition;
                in vec2 texCoord;
                in vec3 worldNormal;
                in vec3 worldTangent;
                in vec3 worldBinormal;

                out vec4 FragColor;

                const float VIEWMODEL_PI = 3.14159265;

                // GGX normal distribution.
                float distributionGgx(float NoH, float a) {
                    float a2 = a * a;
                    float d = NoH * NoH * (a2 - 1.0) + 1.0;
                    return a2 / (VIEWMODEL_PI * d * d);
                }

                // Smith-Schlick visibility.
                float geometrySmith(float NoV, float NoL, float roughness) {
                    float k = (roughness + 1.0) * (roughness + 1.0) * 0.125;
                    return NoV / (NoV * (1.0 - k) + k) * NoL / (NoL * (1.0 - k) + k);
                }

                vec3 fresnelSchlick(vec3 F0, float VoH) {
                    return F0 + (1.0 - F0) * pow(1.0 - VoH, 5.0);
                }

                vec3 fresnelSchlickRoughness(vec3 F0, float NoV, float roughness) {
                    return F0 + (max(vec3(1.0 - roughness), F0) - F0) * pow(1.0 - NoV, 5.0);
                }

                // The camera block has no view matrix: the view axis comes
                // from the side and up vectors. The first cascade that
                // reaches the fragment's depth decides; beyond the last one
                // nothing shadows it.
                float sunShadowFactor(vec3 p) {
                    vec3 forward = normalize(cross(quarn_cameraData.sideVector, quarn_cameraData.upVector));
                    float z = abs(dot(p - quarn_cameraData.position, forward));
                    bool enabled = quarn_csmData.shadowsEnabled;
                    bool soft = quarn_csmData.softShadows;
                    float bias = quarn_csmData.shadowBias;
                    if (z <= quarn_csmData.cascadeDistances[0]) {
                        return S_SpotShadowFactor(enabled, soft, bias, p, quarn_csmData.lightViewProjMatrices[0],
                                                  1.0 / float(textureSize(shadowCascade0, 0).x), shadowCascade0);
                    }
                    if (z <= quarn_csmData.cascadeDistances[1]) {
                        return S_SpotShadowFactor(enabled, soft, bias, p, quarn_csmData.lightViewProjMatrices[1],
                                                  1.0 / float(textureSize(shadowCascade1, 0).x), shadowCascade1);
                    }
                    if (z <= quarn_csmData.cascadeDistances[2]) {
                        return S_SpotShadowFactor(enabled, soft, bias, p, quarn_csmData.lightViewProjMatrices[2],
                                                  1.0 / float(textureSize(shadowCascade2, 0).x), shadowCascade2);
                    }
                    return 1.0;
                }

                void main() {
                    vec3 albedo = S_SRGBToLinear(texture(diffuseTexture, texCoord)).rgb
                                  * S_SRGBToLinear(properties.diffuseColor).rgb;

                    vec3 n = texture(normalTexture, texCoord).xyz * 2.0 - 1.0;
                    n.xy *= properties.normalScale;
                    n = normalize(n);
                    mat3 tangentSpace = mat3(normalize(worldTangent), normalize(worldBinormal), normalize(worldNormal));
                    vec3 N = normalize(tangentSpace * n);

                    vec4 mr = texture(metallicRoughnessTexture, texCoord);
                    float roughness = clamp(mr.g * properties.roughnessFactor, 0.045, 1.0);
                    float metallic = clamp(mr.b * properties.metallicFactor, 0.0, 1.0);
                    float a = roughness * roughness;

                    vec3 V = normalize(quarn_cameraData.position - worldPosition);
                    float NoV = max(dot(N, V), 0.0);
                    vec3 F0 = mix(vec3(0.04), albedo, metallic);

                    float shadow = sunShadowFactor(worldPosition);
                    vec3 L = normalize(properties.sunDirection);
                    vec3 H = normalize(V + L);
                    float NoL = max(dot(N, L), 0.0);
                    float NoH = max(dot(N, H), 0.0);
                    float VoH = max(dot(V, H), 0.0);
                    vec3 sunSpecular = distributionGgx(NoH, a) * geometrySmith(NoV, NoL, roughness)
                                       * fresnelSchlick(F0, VoH) / max(4.0 * NoL * NoV, 0.001)
                                       * properties.sunColor * NoL * shadow;
                    vec3 sunDiffuse = (1.0 - metallic) * albedo * properties.sunColor * NoL / VIEWMODEL_PI * shadow;

                    // Point and spot lights, without shadow maps. The
                    // directional entry (infinite reach) is the sun above;
                    // an entry without reach lights nothing.
                    vec3 lightSpecular = vec3(0.0);
                    vec3 lightDiffuse = vec3(0.0);
                    int count = min(quarn_lightsBlock.lightCount, 16);
                    for (int i = 0; i < 16; ++i) {
                        if (i >= count) {
                            break;
                        }
                        vec4 colorRadius = quarn_lightsBlock.lightsColorRadius[i];
                        float reach = colorRadius.w;
                        if (reach > 1.0e30 || !(reach > 0.0)) {
                            continue;
                        }
                        vec3 d = worldPosition - quarn_lightsBlock.lightsPosition[i];
                        float dist = length(d);
                        vec3 t = d / max(dist, 1e-6);
                        vec3 Lp = -t;
                        float NoLp = max(dot(N, Lp), 0.0);
                        if (NoLp <= 0.0) {
                            continue;
                        }
                        float hotspot = quarn_lightsBlock.lightsParameters[i].x;
                        float cone = quarn_lightsBlock.lightsParameters[i].y;
                        // Lights shine along their local -Y, which the
                        // direction entry holds as +Y.
                        float coneFactor = 1.0;
                        if (hotspot != cone) {
                            coneFactor = smoothstep(cone, hotspot, dot(-t, normalize(quarn_lightsBlock.lightsDirection[i])));
                        }
                        float attenuation = S_LightDistanceAttenuation(dist, reach) * coneFactor;
                        if (attenuation <= 0.0) {
                            continue;
                        }
                        // As the deferred light passes light the world: the
                        // colour bytes in linear form, times the intensity.
                        vec3 colour = pow(clamp(colorRadius.xyz, 0.0, 1.0), vec3(2.2))
                                      * quarn_lightsBlock.lightsParameters[i].z;
                        vec3 Hp = normalize(V + Lp);
                        float NoHp = max(dot(N, Hp), 0.0);
                        float VoHp = max(dot(V, Hp), 0.0);
                        lightSpecular += distributionGgx(NoHp, a) * geometrySmith(NoV, NoLp, roughness)
                                         * fresnelSchlick(F0, VoHp) / max(4.0 * NoLp * NoV, 0.001)
                                         * colour * NoLp * attenuation;
                        lightDiffuse += (1.0 - metallic) * albedo * colour * NoLp * attenuation / VIEWMODEL_PI;
                    }

                    vec3 ambientDiffuse = vec3(0.0);
                    vec3 ambientSpecular = vec3(0.0);
                    if (quarn_iblData.skyboxLighting) {
                        float blend = quarn_iblData.probeBlend;
                        vec3 irradiance = mix(texture(irradianceMap0, N).rgb, texture(irradianceMap1, N).rgb, blend);
                        vec3 R = -reflect(V, N);
                        float mip = roughness * (floor(log2(float(textureSize(prefilteredSpecularMap0, 0).x))) + 1.0);
                        vec3 environment = mix(textureLod(prefilteredSpecularMap0, R, mip).rgb,
                                               textureLod(prefilteredSpecularMap1, R, mip).rgb, blend);
                        vec3 Fe = fresnelSchlickRoughness(F0, NoV, roughness);
                        vec2 scaleBias = texture(brdfLUT, vec2(NoV, roughness)).rg;
                        ambientDiffuse = (1.0 - Fe) * (1.0 - metallic) * irradiance * albedo * properties.iblIntensity;
                        ambientSpecular = environment * (Fe * scaleBias.x + scaleBias.y) * properties.iblIntensity;
                    }

                    FragColor = vec4(sunDiffuse + sunSpecular + lightDiffuse + lightSpecular
                                     + ambientDiffuse + ambientSpecular, 1.0);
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

                void main() {
                    gl_Position = quarn_instanceData.worldViewProjection * vec4(vertexPosition, 1.0);
                }
            "#,
            fragment_shader: r#"
                void main() {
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

                void main() {
                    gl_Position = quarn_instanceData.worldViewProjection * vec4(vertexPosition, 1.0);
                }
            "#,
            fragment_shader: r#"
                void main() {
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

                void main() {
                    gl_Position = quarn_instanceData.worldViewProjection * vec4(vertexPosition, 1.0);
                }
            "#,
            fragment_shader: r#"
                void main() {
                }
            "#,
        ),
    ],
)
