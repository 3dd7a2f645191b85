// The drivers of FftLevelApi.h, written once for every FFT build: a build's driver unit includes
// this file inside its own namespace, after FftDriverBodies.h and its own header, once it has
// named its paths as CLevelBuild (see runDriver). Hence no include guard and no includes here.

PrimStatus fftRealFwd(const double* source, double* destination, const FftPlan* plan, void* work)
{
    return fftlanes::runDriver<false, CLevelBuild>(source, destination, plan, work, false);
}

PrimStatus fftRealInv(const double* source, double* destination, const FftPlan* plan, void* work)
{
    return fftlanes::runDriver<true, CLevelBuild>(source, destination, plan, work, false);
}

PrimStatus fftRealFwdEntry(double* data, const FftPlan* plan, void* work)
{
    return fftlanes::runDriver<false, CLevelBuild>(data, data, plan, work, false);
}

PrimStatus fftRealInvEntry(double* data, const FftPlan* plan, void* work)
{
    return fftlanes::runDriver<true, CLevelBuild>(data, data, plan, work, false);
}

PrimStatus fftComplexFwd(const double* source, double* destination, const FftPlan* plan, void* work)
{
    return fftlanes::runDriver<false, CLevelBuild>(source, destination, plan, work, true);
}

PrimStatus fftComplexInv(const double* source, double* destination, const FftPlan* plan, void* work)
{
    return fftlanes::runDriver<true, CLevelBuild>(source, destination, plan, work, true);
}
