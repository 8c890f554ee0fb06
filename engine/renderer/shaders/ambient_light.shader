// Image-based ambient light: diffuse irradiance and prefiltered specular
// reflection blended from two box-projected probes (or the flat ambient
// colour), plus the baked lighting, darkened by ambient occlusion. Its alpha
// is the baked-lighting alpha, so where the G-buffer holds no surface the
// sky below stays. With AMBIENT_SUN the sun's light is added in the same
// pass, as the directional light's own pass would add it, reading the
// G-buffer once for both: the renderer then blends it One,
// OneMinusSrcAlpha with the ambient part premultiplied, and gives that
// program the sun's resources, those of the directional light's pass
// (shadowCascade0..2 and the sun's properties).
(
    name: "AmbientLight",
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "aoSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (name: "bakedLightingTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "depthTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 3),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 4),
        (name: "materialTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 5),
        (name: "prefilteredSpecularMap0", kind: Texture(kind: SamplerCube, fallback: White), binding: 6),
        (name: "irradianceMap0", kind: Texture(kind: SamplerCube, fallback: White), binding: 7),
        (name: "brdfLUT", kind: Texture(kind: Sampler2D, fallback: White), binding: 8),
        (name: "prefilteredSpecularMap1", kind: Texture(kind: SamplerCube, fallback: White), binding: 9),
        (name: "irradianceMap1", kind: Texture(kind: SamplerCube, fallback: White), binding: 10),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "ambientColor", kind: Vector4()),
                (name: "cameraPosition", kind: Vector3()),
                (name: "invViewProj", kind: Matrix4()),
                (name: "skyboxLighting", kind: Bool()),
                (name: "environmentLightingBrightness", kind: Float()),
                (name: "probeBlend", kind: Float()),
                (name: "probeBoxMin0", kind: Vector3()),
                (name: "probeBoxMax0", kind: Vector3()),
                (name: "probeBoxCenter0", kind: Vector3()),
                (name: "probeParallaxEnabled0", kind: Float()),
                (name: "probeBoxMin1", kind: Vector3()),
                (name: "probeBoxMax1", kind: Vector3()),
                (name: "probeBoxCenter1", kind: Vector3()),
                (name: "probeParallaxEnabled1", kind: Float()),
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
                depth_test: Some(Greater),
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

                out vec2 texCoord;

                void main() {
                    texCoord = vertexTexCoord;
                    gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0);
                    // On the far plane: the depth test then passes only where the
                    // G-buffer holds a surface, as the discard below would.
                    gl_Position.z = gl_Position.w;
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;

                in vec2 texCoord;

                // The reflection direction turned towards where it meets the
                // probe's box, seen from the box centre.
                vec3 boxProjected(vec3 position, vec3 direction, vec3 boxMin, vec3 boxMax, vec3 boxCenter,
                                  float enabled) {
                    if (enabled < 0.5) {
                        return direction;
                    }
                    vec3 t1 = (boxMax - position) / direction;
                    vec3 t2 = (boxMin - position) / direction;
                    vec3 far = max(t1, t2);
                    float t = min(min(far.x, far.y), far.z);
                    return position + direction * t - boxCenter;
                }

                // Bit 0 and bit 1: the probes this program may read, the first
                // and the second; bit 2: the occlusion map is the white
                // placeholder, so it is not read. The renderer compiles one
                // program per set, since a CPU rasterizer runs the reads of a
                // branch not taken as well.
                #define AMBIENT_READS 3
                #define AMBIENT_PROBES_READ (AMBIENT_READS & 3)
                #define AMBIENT_SUN 0

                void main() {
                    // Where the baked alpha is 0 (no surface) the blend keeps the
                    // target as it is: nothing this pixel computes would show,
                    // but the sun's light.
                    vec4 baked = texture(bakedLightingTexture, texCoord);
                #if AMBIENT_SUN == 0
                    if (baked.a == 0.0) {
                        discard;
                    }
                #endif
                    float depth = texture(depthTexture, texCoord).r;
                    vec3 fragmentPosition = S_UnProject(vec3(texCoord, depth), properties.invViewProj);
                    vec4 albedo = S_SRGBToLinear(texture(diffuseTexture, texCoord));
                    vec3 N = normalize(texture(normalTexture, texCoord).xyz * 2.0 - 1.0);
                    vec4 material = texture(materialTexture, texCoord);
                    float metallic = material.r;
                    float roughness = material.g;
                    float materialAo = material.b;

                    vec3 V = normalize(properties.cameraPosition - fragmentPosition);
                    vec3 R = -reflect(V, N);
                    float NdotV = max(dot(N, V), 0.0);

                    float mip = roughness * (floor(log2(float(textureSize(prefilteredSpecularMap0, 0).x))) + 1.0);

                    vec3 reflection = properties.ambientColor.rgb;
                    vec3 irradiance = properties.ambientColor.rgb;
                    if (properties.skyboxLighting) {
                        // A probe the blend gives no weight is not sampled:
                        // its zero share adds nothing to the mix.
                        vec3 reflection0 = vec3(0.0), reflection1 = vec3(0.0);
                        vec3 irradiance0 = vec3(0.0), irradiance1 = vec3(0.0);
                        if ((AMBIENT_PROBES_READ & 1) != 0 && properties.probeBlend != 1.0) {
                            vec3 direction0 = boxProjected(fragmentPosition, R, properties.probeBoxMin0,
                                                           properties.probeBoxMax0, properties.probeBoxCenter0,
                                                           properties.probeParallaxEnabled0);
                            reflection0 = textureLod(prefilteredSpecularMap0, direction0, mip).rgb;
                            irradiance0 = texture(irradianceMap0, N).rgb;
                        }
                        if ((AMBIENT_PROBES_READ & 2) != 0 && properties.probeBlend != 0.0) {
                            vec3 direction1 = boxProjected(fragmentPosition, R, properties.probeBoxMin1,
                                                           properties.probeBoxMax1, properties.probeBoxCenter1,
                                                           properties.probeParallaxEnabled1);
                            reflection1 = textureLod(prefilteredSpecularMap1, direction1, mip).rgb;
                            irradiance1 = texture(irradianceMap1, N).rgb;
                        }
                        reflection = mix(reflection0, reflection1, properties.probeBlend);
                        irradiance = mix(irradiance0, irradiance1, properties.probeBlend);
                    }

                    vec3 F0 = mix(vec3(0.04), albedo.rgb, metallic);
                    vec3 F = S_FresnelSchlickRoughness(NdotV, F0, roughness);
                    vec3 kD = (vec3(1.0) - F) * (1.0 - metallic);

                    vec2 envBRDF = texture(brdfLUT, vec2(NdotV, roughness)).rg;
                    vec3 specular = reflection * (F * envBRDF.x + envBRDF.y);

                    float ao = materialAo;
                #if (AMBIENT_READS & 4) == 0
                    ao *= texture(aoSampler, texCoord).r;
                #endif

                    vec3 envDiffuse = properties.environmentLightingBrightness * irradiance * albedo.rgb;

                    vec3 ambient = (baked.rgb + kD * envDiffuse + specular) * ao;
                #if AMBIENT_SUN
                    TPBRContext ctx;
                    ctx.lightColor = properties.lightColor.rgb;
                    ctx.viewVector = V;
                    ctx.fragmentToLight = properties.lightDirection;
                    ctx.fragmentNormal = N;
                    ctx.metallic = metallic;
                    ctx.roughness = roughness;
                    ctx.albedo = albedo.rgb;
                    vec3 lighting = S_PBR_CalculateLight(ctx);
                    float z = abs((properties.viewMatrix * vec4(fragmentPosition, 1.0)).z);
                    float shadow = S_CascadeShadowFactorWhere(
                        any(notEqual(lighting, vec3(0.0))), properties.shadowsEnabled, properties.softShadows,
                        properties.shadowBias, fragmentPosition, z,
                        vec3(properties.cascadeDistances[0], properties.cascadeDistances[1], properties.cascadeDistances[2]),
                        properties.lightViewProjMatrices[0], properties.lightViewProjMatrices[1],
                        properties.lightViewProjMatrices[2], shadowCascade0, shadowCascade1, shadowCascade2);
                    FragColor = vec4(ambient * baked.a + shadow * (properties.lightIntensity * lighting), baked.a);
                #else
                    FragColor = vec4(ambient, baked.a);
                #endif
                }
            "#,
        ),
    ],
)
