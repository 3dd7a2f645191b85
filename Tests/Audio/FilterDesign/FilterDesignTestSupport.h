#pragma once

// Helpers of the filter-design tests: the generator types registered once per process,
// generators and arrays made from attribute lists under a root of the test's own, named
// values as the filter modules pass them, and the frequency response of the sections a
// design holds, evaluated from their coefficients (the oracle the generators are checked
// against) or by running their kernels.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Audio/FilterDesign/CAudioFilterBypassGen.h"
#include "Audio/FilterDesign/CAudioFilterDesign.h"
#include "Audio/FilterDesign/CAudioFilterFIRLPGen.h"
#include "Audio/FilterDesign/CAudioFilterGenArray.h"
#include "Audio/FilterDesign/CAudioFilterGenArrayItem.h"
#include "Audio/FilterDesign/CAudioFilterHBFGen.h"
#include "Audio/FilterDesign/CAudioFilterLPHP1Gen.h"
#include "Audio/FilterDesign/CAudioFilterMagnusGen.h"
#include "Audio/FilterDesign/CAudioFilterRBJGen.h"
#include "Audio/FilterDesign/CAudioFilterSection.h"
#include "Audio/FilterDesign/CAudioFilterSerialGen.h"
#include "Audio/FilterDesign/CAudioFilterSerialGenItem.h"
#include "Audio/FilterDesign/CQWELTFilterWorkspace.h"
#include "Audio/FilterDesign/QWELTFilterKernels.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Support/TestSupport.h"

namespace filtertest {

using Attrs = std::initializer_list<std::pair<const char*, const char*>>;

/// The generator types and "core:object", registered once per process (a type another
/// registration entered first keeps its row).
inline void registerFilterTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const brv::CTypeRegistryRow rows[] = {
            {"audio:fltgen-array", &brv::CAudioFilterGenArray::create, &brv::CObject::buildHandlerMap},
            {"audio:fltgen-array-item", &brv::CAudioFilterGenArrayItem::create, &brv::CObject::buildHandlerMap},
            {"audio:fltgen-bypass", &brv::CAudioFilterBypassGen::create, &brv::CObject::buildHandlerMap},
            {"audio:fltgen-firlp", &brv::CAudioFilterFIRLPGen::create, &brv::CObject::buildHandlerMap},
            {"audio:fltgen-hbf", &brv::CAudioFilterHBFGen::create, &brv::CObject::buildHandlerMap},
            {"audio:fltgen-lphp1", &brv::CAudioFilterLPHP1Gen::create, &brv::CObject::buildHandlerMap},
            {"audio:fltgen-magnus", &brv::CAudioFilterMagnusGen::create, &brv::CObject::buildHandlerMap},
            {"audio:fltgen-rbj", &brv::CAudioFilterRBJGen::create, &brv::CObject::buildHandlerMap},
            {"audio:fltgen-serial", &brv::CAudioFilterSerialGen::create, &brv::CObject::buildHandlerMap},
            {"audio:fltgen-serial-item", &brv::CAudioFilterSerialGenItem::create, &brv::CObject::buildHandlerMap},
            {"core:object", &brv::CObject::create, &brv::CObject::buildHandlerMap},
        };
        for (const brv::CTypeRegistryRow& row : rows)
            delete brv::CObject::registerCreator(brv::CString(row.typeName), row.factory, row.builder);
    });
}

/// A root object of the test's own, destroyed with its tree at the end.
class Tree
{
public:
    // The root is the process's shared root object while the tree lives: objects are only
    // writable (may take children after their set-up) below one.
    Tree() : previous(brv::sharedRootObject())
    {
        registerFilterTypes();
        root = new brv::CObject();
        root->makeRoot();
        brv::setSharedRootObject(root);
    }
    ~Tree()
    {
        brv::setSharedRootObject(previous);
        brv::destroyObject(root);
    }

    /// Creates a child of type tag under parent (the root when null) with the attributes
    /// given, as a document sets them, and brings it through init and initChilds. *lines
    /// receives the failure's lines (empty on success); the result is the child, or null when
    /// its set-up failed.
    template <class T>
    T* tryMake(brv::CObject* parent, const char* tag, const char* name, Attrs attributes,
               std::vector<std::string>* lines)
    {
        brv::CAttrMap initial;
        for (const auto& [key, value] : attributes)
            initial.findOrInsertValue(key).setText(brv::CString(value));
        T* child = nullptr;
        brv::CErrorChain* error = (parent != nullptr ? parent : root)
                                      ->createChild(&child, brv::CString(tag), brv::CString(name), false, nullptr,
                                                    &initial);
        *lines = pwtest::takeLines(error);
        return lines->empty() ? child : nullptr;
    }
    /// As tryMake, failing the test when the set-up fails.
    template <class T>
    T* make(brv::CObject* parent, const char* tag, const char* name, Attrs attributes)
    {
        std::vector<std::string> lines;
        T* child = tryMake<T>(parent, tag, name, attributes, &lines);
        EXPECT_TRUE(lines.empty()) << tag << " " << name << ": " << (lines.empty() ? "" : lines.front());
        return child;
    }

    brv::CObject* previous;
    brv::CObject* root = nullptr;

private:
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
};

/// Named values as a filter module passes them: the values in index order and the map from
/// name to index.
class Values
{
public:
    Values() = default;
    Values(std::initializer_list<std::pair<const char*, double>> named)
    {
        for (const auto& [name, value] : named)
            add(name, value);
    }
    Values& add(const char* name, double value)
    {
        names.findOrInsert(brv::CString(name), static_cast<int32_t>(values.size()));
        values.push_back(value);
        return *this;
    }
    /// Design with generator into design at sampleRate.
    void design(const brv::CAudioFilterGen& generator, brv::CAudioFilterDesign& design, double sampleRate,
                brv::QWELTContext* context = nullptr) const
    {
        generator.generate(design, sampleRate, values.data(), static_cast<int32_t>(values.size()), &names, context,
                           nullptr);
    }

    std::vector<double> values;
    brv::CStringMap<int32_t> names;

private:
    Values(const Values&) = delete;
    Values& operator=(const Values&) = delete;
};

inline std::vector<double> listOf(const brv::CSmallArray<double, 4>& list)
{
    return std::vector<double>(list.begin(), list.end());
}

/// Which transfer function a section's lists stand for; the kernels' own reading.
enum class Shape
{
    Biquad,      // (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²)
    FirstOrder,  // (b0 + b1·z⁻¹) / (1 + a1·z⁻¹)
    HalfBand,    // 0.5·(A(z²) + z⁻¹·B(z²)), A, B products of (c + z⁻²)/(1 + c·z⁻²)
    Fir,         // Σ h[n]·z⁻ⁿ
};

/// H(e^jω) of one section at ω = 2π·f/fs, evaluated in long double: near 0 Hz a biquad's
/// denominator 1 + a1·z⁻¹ + a2·z⁻² cancels to ~ω², and the oracle must not lose the digits
/// the coefficients carry.
inline std::complex<double> response(const brv::CAudioFilterSection& section, Shape shape, double f, double fs)
{
    using L = long double;
    using C = std::complex<L>;
    const L w = 2.0L * static_cast<L>(M_PI) * static_cast<L>(f) / static_cast<L>(fs);
    const C z1 = std::polar(1.0L, -w);   // z⁻¹
    std::vector<L> fw;
    std::vector<L> fb;
    for (double c : section.forward)
        fw.push_back(c);
    for (double c : section.feedback)
        fb.push_back(c);
    C h = 0.0L;
    switch (shape) {
    case Shape::Biquad:
        h = (fw[0] + fw[1] * z1 + fw[2] * z1 * z1) / (1.0L + fb[0] * z1 + fb[1] * z1 * z1);
        break;
    case Shape::FirstOrder:
        h = (fw[0] + fw[1] * z1) / (1.0L + fb[0] * z1);
        break;
    case Shape::HalfBand: {
        const C z2 = z1 * z1;
        C a = 1.0L;
        C b = 1.0L;
        for (L c : fw)
            a *= (c + z2) / (1.0L + c * z2);
        for (L c : fb)
            b *= (c + z2) / (1.0L + c * z2);
        h = 0.5L * (a + z1 * b);
        break;
    }
    case Shape::Fir:
        // Horner's rule from the last tap: one rounding per tap.
        for (size_t n = fw.size(); n-- > 0;)
            h = h * z1 + fw[n];
        break;
    }
    return {static_cast<double>(h.real()), static_cast<double>(h.imag())};
}

/// The product of every section's response: the design's response.
inline std::complex<double> response(const brv::CAudioFilterDesign& design, Shape shape, double f, double fs)
{
    std::complex<double> h = 1.0;
    for (const brv::CAudioFilterSection* section : design.sections)
        h *= response(*section, shape, f, fs);
    return h;
}

inline double decibels(std::complex<double> h)
{
    return 20.0 * std::log10(std::abs(h));
}

/// The first frames of the section's impulse response through its own kernel set on
/// context: init with the coefficients (forward then feedback) at fs, then process.
inline std::vector<double> kernelImpulse(brv::QWELTContext& context, const brv::CAudioFilterSection& section,
                                         double fs, int32_t frames)
{
    std::vector<double> coefficients = listOf(section.forward);
    for (double c : section.feedback)
        coefficients.push_back(c);
    const auto count = static_cast<int32_t>(coefficients.size());
    brv::QWELTBufferHandle state = context.acquireBuffer(section.kernels->stateSize);
    brv::QWELTBufferHandle coeffs = context.acquireBuffer(count * 8);
    brv::QWELTBufferHandle in = context.acquireBuffer(frames * 8);
    brv::QWELTBufferHandle out = context.acquireBuffer(frames * 8);
    std::copy(coefficients.begin(), coefficients.end(), context.resolve(coeffs));
    double* x = context.resolve(in);
    std::fill(x, x + frames, 0.0);
    x[0] = 1.0;
    EXPECT_TRUE(context.run(*section.kernels->init, count, fs, state, coeffs));
    EXPECT_TRUE(context.run(*section.kernels->process, frames, 0.0, out, state, in));
    const double* y = context.resolve(out);
    std::vector<double> result(y, y + frames);
    for (brv::QWELTBufferHandle h : {state, coeffs, in, out})
        context.releaseBuffer(h);
    return result;
}

/// The first frames of the impulse response of the difference equation the section's
/// coefficients describe (the oracle for kernelImpulse).
inline std::vector<double> equationImpulse(const brv::CAudioFilterSection& section, Shape shape, int32_t frames)
{
    std::vector<double> y(static_cast<size_t>(frames), 0.0);
    const std::vector<double> fw = listOf(section.forward);
    const std::vector<double> fb = listOf(section.feedback);
    if (shape == Shape::HalfBand) {
        // 0.5·(A(z²) + z⁻¹·B(z²)) on an impulse: each branch is its all-pass cascade in z⁻².
        auto branch = [&](const std::vector<double>& cs) {
            std::vector<double> s(static_cast<size_t>(frames), 0.0);
            s[0] = 1.0;
            for (double c : cs) {
                std::vector<double> t(s.size(), 0.0);
                for (size_t n = 0; n < s.size(); ++n)
                    t[n] = c * s[n] + (n >= 2 ? s[n - 2] - c * t[n - 2] : 0.0);
                s = t;
            }
            return s;
        };
        std::vector<double> a = branch(fw);
        std::vector<double> b = branch(fb);
        for (size_t n = 0; n < y.size(); ++n)
            y[n] = 0.5 * (a[n] + (n >= 1 ? b[n - 1] : 0.0));
        return y;
    }
    (void)shape;
    for (size_t n = 0; n < y.size(); ++n) {
        double acc = n < fw.size() ? fw[n] : 0.0;
        for (size_t k = 0; k < fb.size(); ++k)
            if (n > k)
                acc -= fb[k] * y[n - k - 1];
        y[n] = acc;
    }
    return y;
}

} // namespace filtertest
