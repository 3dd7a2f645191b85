// The entries every FFT build defines, declared once for all of them: a build's header includes
// this file inside its own namespace, after FftPlan.h and PrimStatus.h (hence no include guard
// and no includes here). FftDriverEntries.h defines the drivers the same way.

/// The plan: statuses as the generic build's; the build's header gives its orders.
PrimStatus fftGetSize(int32_t order, int32_t flag, int32_t hint, int32_t* planSize, int32_t* initSize,
                      int32_t* workSize);
PrimStatus fftInitPlan(FftPlan** plan, int32_t order, int32_t flag, int32_t hint, void* planBlock,
                       void* initBuffer);
/// The drivers: source and destination may be the same. statusNullPointer for a null plan,
/// statusWrongPlan for a plan not built, statusNullPointer for null data, statusNoMemory when
/// no work buffer is given and none can be allocated (data untouched).
PrimStatus fftRealFwd(const double* source, double* destination, const FftPlan* plan, void* work);
PrimStatus fftRealInv(const double* source, double* destination, const FftPlan* plan, void* work);
/// The drivers as the dispatch entries call them: data is source and destination.
PrimStatus fftRealFwdEntry(double* data, const FftPlan* plan, void* work);
PrimStatus fftRealInvEntry(double* data, const FftPlan* plan, void* work);
/// The half-length complex transform of a plan of real order n alone: 2^(n−1) complex points,
/// natural order, scaled as the plan scales that direction; checks as the drivers.
PrimStatus fftComplexFwd(const double* source, double* destination, const FftPlan* plan, void* work);
PrimStatus fftComplexInv(const double* source, double* destination, const FftPlan* plan, void* work);
