// Edge-walking FXAA. Low-contrast pixels keep their colour (alpha included);
// pixels on an edge are resampled up to half a texel across it, found by
// walking along the edge until the luma changes on both ends.
//
// FXAA_MARK_EDGES 1 makes the first draw of the two-draw form, for an input
// of the viewport's size: a CPU rasterizer runs every step of the filter for
// every pixel of a block, but skips a block whose pixels the stencil test
// rejects before shading. It copies the pixels below the contrast threshold
// and gives the others the far depth, where a "less" test fails and marks
// them in the stencil for the filter. It reads whole texels (the filter's
// reads at texel centres, without blending four) and marks from a little
// below the threshold, so that no pixel the filter would change goes
// unmarked.
(
    name: "FXAA",
    resources: [
        (name: "screenTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (
            name: "properties",
            kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "inverseScreenSize", kind: Vector2()),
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
                #define FXAA_MARK_EDGES 0
                out vec4 FragColor;
                in vec2 texCoord;

                const float EDGE_THRESHOLD_MIN = 0.0312;
                const float EDGE_THRESHOLD_MAX = 0.125;
                const int ITERATIONS = 12;
                const float SUBPIXEL_QUALITY = 0.75;

                float stepQuality(int i) {
                    if (i < 5) return 1.0;
                    if (i == 5) return 1.5;
                    if (i < 10) return 2.0;
                    if (i == 10) return 4.0;
                    return 8.0;
                }

                float rgbToLuma(vec3 rgb) {
                    return sqrt(dot(rgb, vec3(0.299, 0.587, 0.114)));
                }

                float lumaAt(vec2 uv) {
                    return rgbToLuma(textureLod(screenTexture, uv, 0.0).rgb);
                }

                #if FXAA_MARK_EDGES
                float lumaFetched(ivec2 at, ivec2 size) {
                    return rgbToLuma(texelFetch(screenTexture, clamp(at, ivec2(0), size - 1), 0).rgb);
                }

                void main() {
                    ivec2 size = textureSize(screenTexture, 0);
                    ivec2 at = ivec2(texCoord * vec2(size));
                    vec4 colorCenter = texelFetch(screenTexture, at, 0);
                    float lumaCenter = rgbToLuma(colorCenter.rgb);
                    float lumaDown = lumaFetched(at + ivec2(0, -1), size);
                    float lumaUp = lumaFetched(at + ivec2(0, 1), size);
                    float lumaLeft = lumaFetched(at + ivec2(-1, 0), size);
                    float lumaRight = lumaFetched(at + ivec2(1, 0), size);
                    float lumaMin = min(lumaCenter, min(min(lumaDown, lumaUp), min(lumaLeft, lumaRight)));
                    float lumaMax = max(lumaCenter, max(max(lumaDown, lumaUp), max(lumaLeft, lumaRight)));
                    bool edge = lumaMax - lumaMin >= max(EDGE_THRESHOLD_MIN, lumaMax * EDGE_THRESHOLD_MAX) * 0.95;
                    gl_FragDepth = edge ? 1.0 : 0.0;
                    FragColor = colorCenter;
                }
                #else
                void main() {
                    vec2 inv = properties.inverseScreenSize;
                    vec4 colorCenter = textureLod(screenTexture, texCoord, 0.0);
                    float lumaCenter = rgbToLuma(colorCenter.rgb);
                    float lumaDown = lumaAt(texCoord + vec2(0.0, -1.0) * inv);
                    float lumaUp = lumaAt(texCoord + vec2(0.0, 1.0) * inv);
                    float lumaLeft = lumaAt(texCoord + vec2(-1.0, 0.0) * inv);
                    float lumaRight = lumaAt(texCoord + vec2(1.0, 0.0) * inv);

                    float lumaMin = min(lumaCenter, min(min(lumaDown, lumaUp), min(lumaLeft, lumaRight)));
                    float lumaMax = max(lumaCenter, max(max(lumaDown, lumaUp), max(lumaLeft, lumaRight)));
                    float lumaRange = lumaMax - lumaMin;
                    if (lumaRange < max(EDGE_THRESHOLD_MIN, lumaMax * EDGE_THRESHOLD_MAX)) {
                        FragColor = colorCenter;
                        return;
                    }

                    float lumaDownLeft = lumaAt(texCoord + vec2(-1.0, -1.0) * inv);
                    float lumaUpRight = lumaAt(texCoord + vec2(1.0, 1.0) * inv);
                    float lumaUpLeft = lumaAt(texCoord + vec2(-1.0, 1.0) * inv);
                    float lumaDownRight = lumaAt(texCoord + vec2(1.0, -1.0) * inv);

                    float lumaDownUp = lumaDown + lumaUp;
                    float lumaLeftRight = lumaLeft + lumaRight;
                    float lumaLeftCorners = lumaDownLeft + lumaUpLeft;
                    float lumaDownCorners = lumaDownLeft + lumaDownRight;
                    float lumaRightCorners = lumaDownRight + lumaUpRight;
                    float lumaUpCorners = lumaUpRight + lumaUpLeft;

                    float edgeHorizontal = abs(lumaLeftCorners - 2.0 * lumaLeft)
                        + 2.0 * abs(lumaDownUp - 2.0 * lumaCenter) + abs(lumaRightCorners - 2.0 * lumaRight);
                    float edgeVertical = abs(lumaUpCorners - 2.0 * lumaUp)
                        + 2.0 * abs(lumaLeftRight - 2.0 * lumaCenter) + abs(lumaDownCorners - 2.0 * lumaDown);
                    bool isHorizontal = edgeHorizontal >= edgeVertical;

                    float stepLength = isHorizontal ? inv.y : inv.x;
                    float luma1 = isHorizontal ? lumaDown : lumaLeft;
                    float luma2 = isHorizontal ? lumaUp : lumaRight;
                    float gradient1 = luma1 - lumaCenter;
                    float gradient2 = luma2 - lumaCenter;
                    bool is1Steepest = abs(gradient1) >= abs(gradient2);
                    float gradientScaled = 0.25 * max(abs(gradient1), abs(gradient2));
                    float lumaLocalAverage;
                    if (is1Steepest) {
                        stepLength = -stepLength;
                        lumaLocalAverage = 0.5 * (luma1 + lumaCenter);
                    } else {
                        lumaLocalAverage = 0.5 * (luma2 + lumaCenter);
                    }

                    vec2 currentUv = texCoord;
                    if (isHorizontal) currentUv.y += stepLength * 0.5;
                    else currentUv.x += stepLength * 0.5;
                    vec2 offset = isHorizontal ? vec2(inv.x, 0.0) : vec2(0.0, inv.y);

                    vec2 uv1 = currentUv - offset * stepQuality(0);
                    vec2 uv2 = currentUv + offset * stepQuality(0);
                    float lumaEnd1 = lumaAt(uv1) - lumaLocalAverage;
                    float lumaEnd2 = lumaAt(uv2) - lumaLocalAverage;
                    bool reached1 = abs(lumaEnd1) >= gradientScaled;
                    bool reached2 = abs(lumaEnd2) >= gradientScaled;
                    if (!reached1) uv1 -= offset * stepQuality(1);
                    if (!reached2) uv2 += offset * stepQuality(1);
                    if (!(reached1 && reached2)) {
                        // A bound the compiler cannot see through keeps the loop
                        // rolled up, so it ends once every pixel has reached both
                        // ends instead of always taking every step.
                        int iterations = ITERATIONS + int(min(inv.x, 0.0));
                        for (int i = 2; i < iterations; i++) {
                            if (!reached1) lumaEnd1 = lumaAt(uv1) - lumaLocalAverage;
                            if (!reached2) lumaEnd2 = lumaAt(uv2) - lumaLocalAverage;
                            reached1 = abs(lumaEnd1) >= gradientScaled;
                            reached2 = abs(lumaEnd2) >= gradientScaled;
                            if (!reached1) uv1 -= offset * stepQuality(i);
                            if (!reached2) uv2 += offset * stepQuality(i);
                            if (reached1 && reached2) break;
                        }
                    }

                    float distance1 = isHorizontal ? (texCoord.x - uv1.x) : (texCoord.y - uv1.y);
                    float distance2 = isHorizontal ? (uv2.x - texCoord.x) : (uv2.y - texCoord.y);
                    bool isDirection1 = distance1 < distance2;
                    float distanceFinal = min(distance1, distance2);
                    float edgeThickness = distance1 + distance2;
                    bool correctVariation = ((isDirection1 ? lumaEnd1 : lumaEnd2) < 0.0) != (lumaCenter < lumaLocalAverage);
                    float edgeOffset = correctVariation ? 0.5 - distanceFinal / edgeThickness : 0.0;

                    float lumaAverage = (2.0 * (lumaDownUp + lumaLeftRight) + lumaLeftCorners + lumaRightCorners) / 12.0;
                    float subPixel1 = clamp(abs(lumaAverage - lumaCenter) / lumaRange, 0.0, 1.0);
                    float subPixel2 = (3.0 - 2.0 * subPixel1) * subPixel1 * subPixel1;
                    float subPixel = subPixel2 * subPixel2 * SUBPIXEL_QUALITY;

                    float finalOffset = max(edgeOffset, subPixel);
                    vec2 finalUv = texCoord;
                    if (isHorizontal) finalUv.y += finalOffset * stepLength;
                    else finalUv.x += finalOffset * stepLength;
                    FragColor = vec4(textureLod(screenTexture, finalUv, 0.0).rgb, 1.0);
                }
                #endif
            "#,
        ),
    ],
)
