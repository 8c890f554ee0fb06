// One layer of a terrain chunk: the layer's textures weighted by its mask,
// added over the layers drawn before it.
(
    name: "StandardTerrain",
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "normalTexture", kind: Texture(kind: Sampler2D, fallback: Normal), binding: 1),
        (name: "metallicTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 2),
        (name: "roughnessTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 3),
        (name: "heightTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 4),
        (name: "maskTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 5),
        (name: "heightMapTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 6),
        (name: "holeMaskTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 7),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "texCoordScale", kind: Vector2(value: (1.0, 1.0))),
                (name: "layerIndex", kind: UInt(value: 0)),
                (name: "nodeUvOffsets", kind: Vector4(value: (0.0, 0.0, 1.0, 1.0))),
            ]),
            binding: 0
        ),
        (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
        (name: "quarn_cameraData", kind: PropertyGroup([]), binding: 2),
    ],
    passes: [
        (
            name: "GBuffer",
            draw_parameters: DrawParameters(
                cull_face: Some(Back),
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: true,
                stencil_test: None,
                depth_test: Some(LessOrEqual),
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

                out vec3 position;
                out vec2 texCoord;
                out vec2 maskCoord;

                void main() {
                    maskCoord = properties.nodeUvOffsets.xy + vertexTexCoord * properties.nodeUvOffsets.zw;
                    float height = texture(heightMapTexture, maskCoord).r;
                    vec4 local = vec4(vertexPosition.x, height, vertexPosition.z, 1.0);
                    texCoord = maskCoord * properties.texCoordScale;
                    position = vec3(quarn_instanceData.worldMatrix * local);
                    gl_Position = quarn_instanceData.worldViewProjection * local;
                }
            "#,
            fragment_shader: r#"
                layout(location = 0) out vec4 outColor;
                layout(location = 1) out vec4 outNormal;
                layout(location = 2) out vec4 outAmbient;
                layout(location = 3) out vec4 outMaterial;

                in vec3 position;
                in vec2 texCoord;
                in vec2 maskCoord;

                void main() {
                    if (texture(holeMaskTexture, maskCoord).r < 0.5) {
                        discard;
                    }
                    float mask = texture(maskTexture, maskCoord).r;
                    vec3 dx = dFdx(position);
                    vec3 dy = dFdy(position);
                    vec3 n = normalize(cross(dy, dx));
                    outColor = vec4(texture(diffuseTexture, texCoord).rgb, mask);
                    outNormal = vec4(n * 0.5 + 0.5, mask);
                    outAmbient = vec4(0.0, 0.0, 0.0, mask);
                    outMaterial = vec4(texture(metallicTexture, texCoord).r, texture(roughnessTexture, texCoord).r,
                                       1.0, mask);
                }
            "#,
        ),
    ],
)
