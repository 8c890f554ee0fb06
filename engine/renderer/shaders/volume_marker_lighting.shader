// Marks in the stencil the pixels whose surface lies inside a light's
// volume. Carries no state of its own: the light loop draws it twice, with
// front and back faces culled, and writes only the stencil.
(
    name: "VolumeMarkerLighting",
    resources: [
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
            ]),
            binding: 0
        ),
    ],
    passes: [
        (
            name: "Primary",
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;

                void main() {
                    gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0);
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
