// The lit frame to displayable colour: linear to sRGB, then the world
// saturation (mix with the luma) and brightness. Nothing is clamped here; the
// 8-bit target clamps on store.
(
    name: "HdrMap",
    resources: [
        (name: "hdrSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "worldSaturation", kind: Float()),
                (name: "worldBrightness", kind: Float()),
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
                out vec4 outLdrColor;
                in vec2 texCoord;

                float linearToSrgb(float x) {
                    return x < 0.0031308 ? 12.92 * x : 1.055 * pow(x, 1.0 / 2.4) - 0.055;
                }

                void main() {
                    vec4 hdr = texture(hdrSampler, texCoord);
                    vec3 srgb = vec3(linearToSrgb(hdr.r), linearToSrgb(hdr.g), linearToSrgb(hdr.b));
                    float luma = dot(srgb, vec3(0.299, 0.587, 0.114));
                    vec3 graded = mix(vec3(luma), srgb, properties.worldSaturation) * properties.worldBrightness;
                    outLdrColor = vec4(graded, hdr.a);
                }
            "#,
        ),
    ],
)
