// Camera-facing sprites: every vertex sits at the sprite's centre and
// carries its size, rotation and corner (x, y = +-0.5); the corner, turned by
// the rotation and scaled by the size, pushes it out along the camera's side
// and up vectors, so the square is `size` wide whatever the texture flips.
(
    name: "StandardSprite",
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 0),
        (name: "quarn_cameraData", kind: PropertyGroup([]), binding: 1),
    ],
    passes: [
        (
            name: "Forward",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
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
                layout(location = 2) in vec4 vertexParams;
                layout(location = 3) in vec4 vertexColor;

                out vec2 texCoord;
                out vec4 color;

                vec2 rotated(vec2 v, float angle) {
                    float c = cos(angle);
                    float s = sin(angle);
                    return vec2(c * v.x - s * v.y, s * v.x + c * v.y);
                }

                void main() {
                    float size = vertexParams.x;
                    float rotation = vertexParams.y;
                    vec2 corner = rotated(vertexParams.zw, rotation);
                    vec3 offset = (corner.x * quarn_cameraData.sideVector + corner.y * quarn_cameraData.upVector) * size;
                    texCoord = vertexTexCoord;
                    color = vertexColor;
                    gl_Position = quarn_cameraData.viewProjectionMatrix
                                  * quarn_instanceData.worldMatrix * vec4(vertexPosition + offset, 1.0);
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;
                in vec2 texCoord;
                in vec4 color;

                void main() {
                    FragColor = color * texture(diffuseTexture, texCoord);
                }
            "#,
        ),
    ],
)
