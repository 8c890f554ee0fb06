// A point light over the pixels its volume or the full-screen quad covers:
// Cook-Torrance cut off by distance, shadowed through the light's distance
// cube. Added onto the HDR frame.
(
    name: "DeferredPointLight",
    resources: [
        (name: "depthTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "colorTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "materialTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 3),
        (name: "pointShadowTexture", kind: Texture(kind: SamplerCube, fallback: White), binding: 4),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "invViewProj", kind: Matrix4()),
                (name: "lightColor", kind: Vector4()),
                (name: "lightPos", kind: Vector3()),
                (name: "cameraPosition", kind: Vector3()),
                (name: "lightRadius", kind: Float()),
                (name: "shadowBias", kind: Float()),
                (name: "lightIntensity", kind: Float()),
                (name: "shadowAlpha", kind: Float()),
                (name: "softShadows", kind: Bool()),
                (name: "shadowsEnabled", kind: Bool()),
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
                    func: BlendFunc(sfactor: One, dfactor: One, alpha_sfactor: One, alpha_dfactor: One),
                    equation: BlendEquation(rgb: Add, alpha: Add),
                )),
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Zero, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;

                void main() {
                    gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0);
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;

                void main() {
                    // Drawn as the full-screen quad or as a light volume: the
                    // pixel's place, not a vertex attribute, finds its texels.
                    vec2 texCoord = gl_FragCoord.xy / vec2(textureSize(depthTexture, 0));
                    float depth = texture(depthTexture, texCoord).r;
                    vec3 fragmentPosition = S_UnProject(vec3(texCoord, depth), properties.invViewProj);
                    vec4 albedo = S_SRGBToLinear(texture(colorTexture, texCoord));
                    vec3 fragmentNormal = normalize(texture(normalTexture, texCoord).xyz * 2.0 - 1.0);
                    vec4 material = texture(materialTexture, texCoord);

                    vec3 toLight = properties.lightPos - fragmentPosition;
                    float distance = length(toLight);
                    toLight /= distance;

                    TPBRContext ctx;
                    ctx.lightColor = properties.lightColor.rgb;
                    ctx.viewVector = normalize(properties.cameraPosition - fragmentPosition);
                    ctx.fragmentToLight = toLight;
                    ctx.fragmentNormal = fragmentNormal;
                    ctx.metallic = material.r;
                    ctx.roughness = material.g;
                    ctx.albedo = albedo.rgb;
                    vec3 lighting = S_PBR_CalculateLight(ctx);

                    float attenuation = S_LightDistanceAttenuation(distance, properties.lightRadius);
                    float shadow = S_PointShadow(properties.shadowsEnabled, properties.softShadows, distance,
                                                 properties.shadowBias, toLight, pointShadowTexture);
                    float finalShadow = mix(1.0, shadow, properties.shadowAlpha);

                    FragColor = vec4(properties.lightIntensity * attenuation * finalShadow * lighting, albedo.a);
                }
            "#,
        ),
    ],
)
