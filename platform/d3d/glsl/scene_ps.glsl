// The scene pixel program (ps_2_0). In: t0 the interpolated normal, t1 the light vector.
// c0 is the instance colour; c1 is the program's own. The output is not clamped here.
const vec4 c1 = vec4(1.0, 0.9, 0.0, 0.0);

void main()
{
    vec3 n = normalize(t1.xyz);
    float s = dot(n, t0.xyz);
    s = (s + c1.x) * c1.y;
    oC0 = s * c0;
}
