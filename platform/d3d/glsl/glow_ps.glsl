// The glow pixel program (ps_2_0): one pass of a seven-tap blur gated by the centre's brightness.
// In: t0 the quad's texture coordinate, s0 the source. c0: x, y the tap step, z the threshold,
// w the gain. c1..c3 are the program's own: the tap offsets, the weights and opaque black.
const vec4 c1 = vec4(-3.0, -2.0, 0.13107488, 0.07015932);
const vec4 c2 = vec4(0.19071282, 0.21610594, 2.0, 3.0);
const vec4 c3 = vec4(0.0, 0.0, 0.0, 1.0);

void main()
{
    vec4 sm3 = texture(s0, t0.xy + c1.x * c0.xy);
    vec4 sm2 = texture(s0, t0.xy + c1.y * c0.xy);
    vec4 sm1 = texture(s0, t0.xy - c3.w * c0.xy);
    vec4 s00 = texture(s0, t0.xy);
    vec4 sp1 = texture(s0, t0.xy + c3.w * c0.xy);
    vec4 sp2 = texture(s0, t0.xy + c2.z * c0.xy);
    vec4 sp3 = texture(s0, t0.xy + c2.w * c0.xy);

    precise vec4 sum = c1.z * sm2;  // precise: each product rounded, then added, in this order
    sum = c1.w * sm3 + sum;
    sum = c2.x * sm1 + sum;
    sum = c2.y * s00 + sum;
    sum = c2.x * sp1 + sum;
    sum = c1.z * sp2 + sum;
    sum = c1.w * sp3 + sum;
    sum = sum * c0.w;

    float m = max(s00.r, max(s00.g, s00.b));
    oC0 = (m - c0.z >= 0.0) ? sum : c3;
}
