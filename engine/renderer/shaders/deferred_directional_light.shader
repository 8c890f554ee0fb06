// The sun over the whole G-buffer: Cook-Torrance from one direction, no
// attenuation, shadowed by the cascade that holds the pixel's view depth.
// Added onto the HDR frame.
(
    name: "DeferredDirectionalLight",
    resources: [
        (name: "depthTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "colorTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
        (name: "materialTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 3),
        (name: "shadowCascade0", kind: Texture(kind: Sampler2D, fallback: White), binding: 4),
        (name: "shadowCascade1", kind: Texture(kind: Sampler2D, fallback: White), binding: 5),
        (name: "shadowCascade2", kind: Texture(kind: Sampler2D, fallback: White), binding: 6),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "viewMatrix", kind: Matrix4()),
                (name: "invViewProj", kind: Matrix4()),
                (name: "lightViewProjMatrices", kind: Matrix4Array(max_len: 3, value: [])),
                (name: "lightColor", kind: Vector4()),
                (name: "lightDirection", kind: Vector3()),
                (name: "cameraPosition", kind: Vector3()),
                (name: "lightIntensity", kind: Float()),
                (name: "shadowsEnabled", kind: Bool()),
                (name: "shadowBias", kind: Float()),
                (name: "softShadows", kind: Bool()),
                (name: "cascadeDistances", kind: FloatArray(max_len: 3, value: [])),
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
                    func: BlendFunc(sfactor: One, dfactor: One, alpha_sfactor: One, alpha_dfactor: One),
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
                    // G-buffer holds a surface.
                    gl_Position.z = gl_Position.w;
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;

                in vec2 texCoord;

                void main() {
                    float depth = texture(depthTexture, texCoord).r;
                    vec3 fragmentPosition = S_UnProject(vec3(texCoord, depth), properties.invViewProj);
                    vec4 albedo = S_SRGBToLinear(texture(colorTexture, texCoord));
                    vec3 fragmentNormal = normalize(texture(normalTexture, texCoord).xyz * 2.0 - 1.0);
                    vec4 material = texture(materialTexture, texCoord);

                    TPBRContext ctx;
                    ctx.lightColor = properties.lightColor.rgb;
                    ctx.viewVector = normalize(properties.cameraPosition - fragmentPosition);
                    ctx.fragmentToLight = properties.lightDirection;
                    ctx.fragmentNormal = fragmentNormal;
                    ctx.metallic = material.r;
                    ctx.roughness = material.g;
                    ctx.albedo = albedo.rgb;
                    vec3 lighting = S_PBR_CalculateLight(ctx);

                    float z = abs((properties.viewMatrix * vec4(fragmentPosition, 1.0)).z);
                    // Facing away, the sun adds nothing in colour whatever the
                    // shadow, so its texels are not read there.
                    float shadow = S_CascadeShadowFactorWhere(
                        any(notEqual(lighting, vec3(0.0))), properties.shadowsEnabled, properties.softShadows,
                        properties.shadowBias, fragmentPosition, z,
                        vec3(properties.cascadeDistances[0], properties.cascadeDistances[1], properties.cascadeDistances[2]),
                        properties.lightViewProjMatrices[0], properties.lightViewProjMatrices[1],
                        properties.lightViewProjMatrices[2], shadowCascade0, shadowCascade1, shadowCascade2);

                    FragColor = shadow * vec4(properties.lightIntensity * lighting, albedo.a);
                }
            "#,
        ),
    ],
)
