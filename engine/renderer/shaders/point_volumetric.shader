// Light of a point light scattered in the air between the eye and each
// surface, in view space: the view ray against the light's sphere. Runs
// only where the scatter volume marked the stencil.
(
    name: "PointVolumetric",
    resources: [
        (name: "depthSampler", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "invProj", kind: Matrix4()),
                (name: "lightPosition", kind: Vector3()),
                (name: "lightColor", kind: Vector3()),
                (name: "scatterFactor", kind: Vector3()),
                (name: "intensity", kind: Float()),
                (name: "lightRadius", kind: Float()),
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
                stencil_test: Some(StencilFunc(func: Equal, ref_value: 0xFF, mask: 0xFFFF_FFFF)),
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
                layout(location = 1) in vec2 vertexTexCoord;

                out vec2 texCoord;

                void main() {
                    texCoord = vertexTexCoord;
                    gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0);
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;

                in vec2 texCoord;

                void main() {
                    float depth = texture(depthSampler, texCoord).r;
                    vec3 viewPosition = S_UnProject(vec3(texCoord, depth), properties.invProj);
                    float fragmentDepth = length(viewPosition);
                    vec3 dir = viewPosition / fragmentDepth;

                    vec3 scatter = vec3(0.0);
                    float tMin;
                    float tMax;
                    if (S_RaySphereIntersection(vec3(0.0), dir, properties.lightPosition, properties.lightRadius,
                                                tMin, tMax) &&
                        (tMin > 0.0 || fragmentDepth > tMin)) {
                        tMin = max(tMin, 0.0);
                        tMax = clamp(tMax, 0.0, fragmentDepth);
                        scatter = properties.scatterFactor *
                                  S_InScatter(dir * tMin, dir, properties.lightPosition, tMax - tMin);
                    }

                    FragColor = vec4(properties.lightColor *
                                         pow(clamp(properties.intensity * scatter, 0.0, 1.0), vec3(2.2)),
                                     1.0);
                }
            "#,
        ),
    ],
)
