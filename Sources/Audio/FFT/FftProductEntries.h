// The products of FftProductApi.h that the generic, SSSE3 and SSE4.1 builds take from the shared
// bodies, written once for them: a build's unit includes this file inside its own namespace,
// after FftVecMulBodies.h and its own header (hence no include guard and no includes here).

PrimStatus vecMulAddComplex(const double* a, const double* b, double* d, int32_t n)
{
    mulAddComplex(a, b, d, n);
    return statusOk;
}

PrimStatus vecMulPacked(const double* a, const double* b, double* d, int32_t n)
{
    mulPacked(a, b, d, n);
    return statusOk;
}
