// The vertex program (vs_1_1). In: v0 the position (x, y, z, 1), v1 the normal.
// Constants: c0..c3 the transposed world-view-projection rows, c4 the light point,
// c5 the instance offset added to clip x, y and w. Out: oPos, oT0 the normal, oT1 to the light.
void main()
{
    oPos.z = dot(c2, v0);
    float a = dot(c0, v0);
    float b = dot(c1, v0);
    float d = dot(c3, v0);
    oPos.x = a + c5.x;
    oPos.y = b + c5.y;
    oPos.w = d + c5.z;
    oT1.xyz = c4.xyz - v0.xyz;
    oT0.xyz = v1.xyz;
}
