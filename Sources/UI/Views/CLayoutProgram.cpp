#include "UI/Views/CLayoutProgram.h"

namespace brv {

void CLayoutProgram::append(const CLayoutProgram& other)
{
    if (&other == this) {
        const int n = codes.count();
        if (!codes.reserve(2 * n))
            return;
        for (int i = 0; i < n; ++i)
            codes.append(codes[i]);
        return;
    }
    if (!codes.reserve(codes.count() + other.count()))
        return;
    for (int i = 0; i < other.count(); ++i)
        codes.append(other.codes[i]);
}

void CLayoutProgram::assign(const CLayoutProgram& other)
{
    if (&other == this)
        return;
    codes.resize(0);
    append(other);
}

} // namespace brv
