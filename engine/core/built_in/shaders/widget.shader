// User interface drawing: solid colours, linear and radial gradients, and
// glyphs (whose texture holds coverage in its red channel). "Forward" and
// "SolidForward" are always drawn with the state the UI renderer chooses;
// "SolidForward" is "Forward" for a solid brush without the gradient code,
// which a software rasteriser would run for every pixel anyway. "Clip"
// counts the coverage of a command's clipping triangles into the stencil.
(
    name: "Widget",
    resources: [
        (name: "quarn_widgetTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "quarn_widgetData", kind: PropertyGroup([]), binding: 0),
    ],
    disabled_passes: ["GBuffer", "DirectionalShadow", "PointShadow", "SpotShadow"],
    passes: [
        (
            name: "Forward",
            vertex_shader: r#"
                layout(location = 0) in vec2 vertexPosition;
                layout(location = 1) in vec2 vertexTexCoord;
                layout(location = 2) in vec4 vertexColor;

                out vec2 texCoord;
                out vec4 color;

                void main() {
                    texCoord = vertexTexCoord;
                    color = vertexColor;
                    vec3 world = quarn_widgetData.worldMatrix * vec3(vertexPosition, 1.0);
                    gl_Position = quarn_widgetData.projectionMatrix * vec4(world, 1.0);
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;
                in vec2 texCoord;
                in vec4 color;

                // Between the stops around t; outside them the end colours.
                vec4 gradient(float t) {
                    uint count = min(quarn_widgetData.gradientPointCount, 16u);
                    if (count == 0u) {
                        return vec4(0.0);
                    }
                    uint current = 0u;
                    for (uint i = 0u; i < count; ++i) {
                        if (t > quarn_widgetData.gradientStops[i]) {
                            current = i;
                        }
                    }
                    uint next = min(current + 1u, count - 1u);
                    float from = quarn_widgetData.gradientStops[current];
                    float span = quarn_widgetData.gradientStops[next] - from;
                    float k = span > 0.0 ? clamp((t - from) / span, 0.0, 1.0) : 1.0;
                    return mix(quarn_widgetData.gradientColors[current], quarn_widgetData.gradientColors[next], k);
                }

                void main() {
                    vec2 size = quarn_widgetData.boundsMax - quarn_widgetData.boundsMin;
                    vec2 pixel = vec2(gl_FragCoord.x, quarn_widgetData.resolution.y - gl_FragCoord.y);
                    vec2 local = (pixel - quarn_widgetData.boundsMin) / size;
                    vec2 origin = quarn_widgetData.gradientOrigin;
                    vec4 result;
                    if (quarn_widgetData.brushType == 0u) {
                        result = quarn_widgetData.solidColor;
                    } else if (quarn_widgetData.brushType == 1u) {
                        vec2 dir = quarn_widgetData.gradientEnd - origin;
                        result = gradient(clamp(dot(local - origin, dir) / dot(dir, dir), 0.0, 1.0));
                    } else {
                        result = gradient(clamp(length(local - origin), 0.0, 1.0));
                    }
                    vec4 sampled = texture(quarn_widgetTexture, texCoord);
                    if (quarn_widgetData.isFont) {
                        result.a *= sampled.r;
                    } else {
                        result *= sampled;
                    }
                    result.a *= quarn_widgetData.opacity;
                    FragColor = result * color;
                }
            "#,
        ),
        (
            name: "SolidForward",
            vertex_shader: r#"
                layout(location = 0) in vec2 vertexPosition;
                layout(location = 1) in vec2 vertexTexCoord;
                layout(location = 2) in vec4 vertexColor;

                out vec2 texCoord;
                out vec4 color;

                void main() {
                    texCoord = vertexTexCoord;
                    color = vertexColor;
                    vec3 world = quarn_widgetData.worldMatrix * vec3(vertexPosition, 1.0);
                    gl_Position = quarn_widgetData.projectionMatrix * vec4(world, 1.0);
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;
                in vec2 texCoord;
                in vec4 color;

                void main() {
                    vec4 result = quarn_widgetData.solidColor;
                    vec4 sampled = texture(quarn_widgetTexture, texCoord);
                    if (quarn_widgetData.isFont) {
                        result.a *= sampled.r;
                    } else {
                        result *= sampled;
                    }
                    result.a *= quarn_widgetData.opacity;
                    FragColor = result * color;
                }
            "#,
        ),
        (
            name: "Clip",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: false, green: false, blue: false, alpha: false),
                depth_write: false,
                // Always passes: OpenGL updates the stencil only while its test is on.
                stencil_test: Some(StencilFunc(func: Always, ref_value: 0, mask: 0xFFFF_FFFF)),
                depth_test: None,
                blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Incr, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec2 vertexPosition;

                void main() {
                    vec3 world = quarn_widgetData.worldMatrix * vec3(vertexPosition, 1.0);
                    gl_Position = quarn_widgetData.projectionMatrix * vec4(world, 1.0);
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;

                void main() {
                    FragColor = vec4(1.0);
                }
            "#,
        ),
    ],
)
