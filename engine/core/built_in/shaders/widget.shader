// User interface drawing: solid colours, linear and radial gradients, and
// glyphs (whose texture holds coverage in its red channel).
(
    name: "StandardWidget",
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "quarn_widgetData", kind: PropertyGroup([]), binding: 0),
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
                                    alpha_sfactor: One, alpha_dfactor: OneMinusSrcAlpha),
                    equation: BlendEquation(rgb: Add, alpha: Add),
                )),
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec2 vertexPosition;
                layout(location = 1) in vec2 vertexTexCoord;
                layout(location = 2) in vec4 vertexColor;

                out vec2 texCoord;
                out vec4 color;
                out vec2 localPosition;

                void main() {
                    texCoord = vertexTexCoord;
                    color = vertexColor;
                    vec3 world = quarn_widgetData.worldMatrix * vec3(vertexPosition, 1.0);
                    localPosition = vertexPosition;
                    gl_Position = quarn_widgetData.projectionMatrix * vec4(world.xy, 0.0, 1.0);
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;
                in vec2 texCoord;
                in vec4 color;
                in vec2 localPosition;

                vec4 gradient(float t) {
                    uint count = min(quarn_widgetData.gradientPointCount, 16u);
                    if (count == 0u) {
                        return quarn_widgetData.solidColor;
                    }
                    vec4 result = quarn_widgetData.gradientColors[0];
                    for (uint i = 1u; i < count; ++i) {
                        float a = quarn_widgetData.gradientStops[i - 1u];
                        float b = quarn_widgetData.gradientStops[i];
                        if (t >= a) {
                            result = mix(quarn_widgetData.gradientColors[i - 1u], quarn_widgetData.gradientColors[i],
                                         clamp((t - a) / max(b - a, 0.0001), 0.0, 1.0));
                        }
                    }
                    return result;
                }

                void main() {
                    vec2 size = max(quarn_widgetData.boundsMax - quarn_widgetData.boundsMin, vec2(0.0001));
                    vec2 p = (localPosition - quarn_widgetData.boundsMin) / size;
                    vec4 brush;
                    if (quarn_widgetData.brushType == 0u) {
                        brush = quarn_widgetData.solidColor;
                    } else if (quarn_widgetData.brushType == 1u) {
                        vec2 dir = quarn_widgetData.gradientEnd - quarn_widgetData.gradientOrigin;
                        brush = gradient(dot(p - quarn_widgetData.gradientOrigin, dir) / max(dot(dir, dir), 0.0001));
                    } else {
                        brush = gradient(distance(p, quarn_widgetData.gradientOrigin));
                    }
                    vec4 sampled = texture(diffuseTexture, texCoord);
                    if (quarn_widgetData.isFont) {
                        sampled = vec4(1.0, 1.0, 1.0, sampled.r);
                    }
                    FragColor = brush * color * sampled;
                    FragColor.a *= quarn_widgetData.opacity;
                }
            "#,
        ),
    ],
)
