/*
 * Ties each kernel name the callers use to a slot number, and each number to the builds made for
 * it. A slot has two parts: a KernelSlot specialisation with the names, the binding and the build
 * addresses, and, for all but one, a KernelCaller constant that turns a plain call into a call
 * through gKernelPointer of that number. The first call lands in the dispatcher, which reads the
 * specialisation, picks a build and stores it. Slots share nothing but the processor level, so
 * each binds on its own first use. KernelTable.cpp walks the numbers below kKernelSlotCount.
 */
#pragma once
// The one table of kernel slots. Every kernel is called through the pointer
// of its slot (see simd/dispatch/KernelDispatch.h); a slot's line names the
// kernel, the name the slot goes by in the numbered kernel list, how the
// slot binds and its three builds (baseline, AVX2, AVX-512). A wider build
// added later goes into the same line. Slots 0 to 33 hold the oscillator
// kernels. A slot whose kernel is not built yet carries its names only and
// reports no build. Slot 152 holds the saturation kernels' selector: the waveshaper asks
// it once per configuration and keeps the kernel of the bound build.
//
// Callers write the kernel name as a function: VecAddScaled(y, x, n, g).

#include "simd/arrays64/DoubleArrayKernels.h"
#include "simd/biquad/BiquadKernels.h"
#include "simd/curves/CurveKernels.h"
#include "simd/curves/FadeWeightKernels.h"
#include "simd/dispatch/KernelDispatch.h"
#include "simd/gainsections/GainSectionKernels.h"
#include "simd/history/HistoryKernels.h"
#include "simd/levels/LevelKernels.h"
#include "simd/oscillators/OscillatorKernels.h"
#include "simd/saturation/SaturationKernels.h"
#include "simd/spectrum/SpectrumKernels.h"
#include "simd/utility/UtilityKernels.h"
#include "simd/vector/GainRampKernels.h"
#include "simd/vector/VectorKernels.h"

// The oscillator kernels: table reads, accumulator ramps and the shape kernels.
// The second name of each is the one the oscillator kernel list gives it.

template <>
struct KernelSlot<0> : KernelSlotEntry<"ReadWavetableLinear", "OscReadLinear", KernelBinding::ByLevel,
                                       &lh::simd::baseline::ReadWavetableLinear, &lh::simd::avx2::ReadWavetableLinear,
                                       &lh::simd::avx512::ReadWavetableLinear> {};
// This is an object of the empty type KernelCaller<0>, not a function, so it does not convert to a
// function pointer and argument-dependent lookup does not find it. Code that needs the raw pointer
// takes BoundKernel<0>() instead. Being inline, it is one object across all units that include the
// table.
inline constexpr KernelCaller<0> ReadWavetableLinear;

// The specialisation has to stand before anything that needs the slot's Fn or its pointer. The
// constant below only names KernelCaller<1> and asks for neither, but a use of BoundKernel<1>
// placed further up would instantiate the general KernelSlot, and specialising a template after
// that is an error.
template <>
struct KernelSlot<1> : KernelSlotEntry<"ReadWavetableCubic", "OscReadCubic", KernelBinding::ByLevel,
                                       &lh::simd::baseline::ReadWavetableCubic, &lh::simd::avx2::ReadWavetableCubic,
                                       &lh::simd::avx512::ReadWavetableCubic> {};
// Arguments are forwarded with the types they have at the call and convert only when they reach
// the kernel's real parameters. A literal 0 therefore arrives as an int and cannot stand for a
// null pointer, while nullptr can. Default arguments on a build's declaration do not apply either,
// since a function pointer carries none.
inline constexpr KernelCaller<1> ReadWavetableCubic;

// The three addresses must share one function type. Fn is taken from the baseline build and
// kBuilds is an array of pointers to Fn, so a wide build whose parameters or return type drift
// away from the baseline's stops the compile at this line.
template <>
struct KernelSlot<2>
    : KernelSlotEntry<"FillPhaseRamp", "OscPhaseRamp", KernelBinding::ByLevel, &lh::simd::baseline::FillPhaseRamp,
                      &lh::simd::avx2::FillPhaseRamp, &lh::simd::avx512::FillPhaseRamp> {};
// Code inside lh::simd::avx2 or one of its sister namespaces that writes FillPhaseRamp unqualified
// finds that build's own function first, because the enclosing namespace is searched before the
// global one. Code outside them gets this constant, and with it whichever build is bound.
inline constexpr KernelCaller<2> FillPhaseRamp;

// The first text is the one KernelNameOfSlot reports, so slot 3 answers RenderWavetableLinear; the
// second stays in kNumberedName. Both travel as template arguments, held by value in a KernelName,
// because a string literal itself cannot be one.
template <>
struct KernelSlot<3>
    : KernelSlotEntry<"RenderWavetableLinear", "OscRampReadLinear", KernelBinding::ByLevel,
                      &lh::simd::baseline::RenderWavetableLinear, &lh::simd::avx2::RenderWavetableLinear,
                      &lh::simd::avx512::RenderWavetableLinear> {};
inline constexpr KernelCaller<3> RenderWavetableLinear;

// ByLevel looks at the level first: below 8 it asks for the baseline build, at 8 for AVX2 and at
// anything higher for AVX-512. Which builds exist is considered only after that, so on a line with
// all three, such as this one, the fallbacks in ChooseKernelBuild change nothing.
template <>
struct KernelSlot<4> : KernelSlotEntry<"RenderWavetableCubic", "OscRampReadCubic", KernelBinding::ByLevel,
                                       &lh::simd::baseline::RenderWavetableCubic, &lh::simd::avx2::RenderWavetableCubic,
                                       &lh::simd::avx512::RenderWavetableCubic> {};
// When several threads make the first call at once, each may run the dispatcher, and each goes on
// with the build it chose itself. The pointer needs no lock for this, and relaxed order is enough,
// because no other data is published along with the address: the functions it can lead to exist
// from the start.
inline constexpr KernelCaller<4> RenderWavetableCubic;

// The shape kernels; RenderOscillatorShape (simd/kernels/OscillatorShape.h)
// picks one by its shape case.

template <>
struct KernelSlot<5>
    : KernelSlotEntry<"RenderOscPhaseDistortion", "OscSkew", KernelBinding::ByLevel,
                      &lh::simd::baseline::RenderOscPhaseDistortion, &lh::simd::avx2::RenderOscPhaseDistortion,
                      &lh::simd::avx512::RenderOscPhaseDistortion> {};
// Each shape has a slot of its own and so binds by itself. A shape that has not been rendered yet
// still has the dispatcher in its pointer, and BoundKernelBuild gives -1 for it, even when its
// neighbours have long been bound.
inline constexpr KernelCaller<5> RenderOscPhaseDistortion;

template <>
struct KernelSlot<6> : KernelSlotEntry<"RenderOscPhaseCurve", "OscBend", KernelBinding::ByLevel,
                                       &lh::simd::baseline::RenderOscPhaseCurve, &lh::simd::avx2::RenderOscPhaseCurve,
                                       &lh::simd::avx512::RenderOscPhaseCurve> {};
inline constexpr KernelCaller<6> RenderOscPhaseCurve;

template <>
struct KernelSlot<7> : KernelSlotEntry<"RenderOscShortCycle", "OscSquash", KernelBinding::ByLevel,
                                       &lh::simd::baseline::RenderOscShortCycle, &lh::simd::avx2::RenderOscShortCycle,
                                       &lh::simd::avx512::RenderOscShortCycle> {};
inline constexpr KernelCaller<7> RenderOscShortCycle;

// Slots 8 to 10 are three separate kernels, as are 12 to 14, and not one kernel with a mode: the
// choice is made by the caller, before the pointer is read. A further variant takes a new number
// at the end of the table, since renumbering would change what callers of BoundKernelBuildOfSlot
// and KernelNameOfSlot are asking for.
template <>
struct KernelSlot<8>
    : KernelSlotEntry<"RenderOscSync", "OscSync", KernelBinding::ByLevel, &lh::simd::baseline::RenderOscSync,
                      &lh::simd::avx2::RenderOscSync, &lh::simd::avx512::RenderOscSync> {};
inline constexpr KernelCaller<8> RenderOscSync;

// The baseline build must be declared without noexcept. That word is part of a function's type, so
// Fn would carry it, and KernelDispatcher is specialised only for the plain form R(Args...); the
// slot would be left without a Run to start from.
template <>
struct KernelSlot<9> : KernelSlotEntry<"RenderOscSyncTukey", "OscSyncFades", KernelBinding::ByLevel,
                                       &lh::simd::baseline::RenderOscSyncTukey, &lh::simd::avx2::RenderOscSyncTukey,
                                       &lh::simd::avx512::RenderOscSyncTukey> {};
inline constexpr KernelCaller<9> RenderOscSyncTukey;

template <>
struct KernelSlot<10> : KernelSlotEntry<"RenderOscSyncHann", "OscSyncHann", KernelBinding::ByLevel,
                                        &lh::simd::baseline::RenderOscSyncHann, &lh::simd::avx2::RenderOscSyncHann,
                                        &lh::simd::avx512::RenderOscSyncHann> {};
inline constexpr KernelCaller<10> RenderOscSyncHann;

template <>
struct KernelSlot<11> : KernelSlotEntry<"RenderOscSineRing", "OscSineRing", KernelBinding::ByLevel,
                                        &lh::simd::baseline::RenderOscSineRing, &lh::simd::avx2::RenderOscSineRing,
                                        &lh::simd::avx512::RenderOscSineRing> {};
inline constexpr KernelCaller<11> RenderOscSineRing;

template <>
struct KernelSlot<12>
    : KernelSlotEntry<"RenderOscChirp", "OscChirp", KernelBinding::ByLevel, &lh::simd::baseline::RenderOscChirp,
                      &lh::simd::avx2::RenderOscChirp, &lh::simd::avx512::RenderOscChirp> {};
inline constexpr KernelCaller<12> RenderOscChirp;

template <>
struct KernelSlot<13> : KernelSlotEntry<"RenderOscChirpTukey", "OscChirpFades", KernelBinding::ByLevel,
                                        &lh::simd::baseline::RenderOscChirpTukey, &lh::simd::avx2::RenderOscChirpTukey,
                                        &lh::simd::avx512::RenderOscChirpTukey> {};
inline constexpr KernelCaller<13> RenderOscChirpTukey;

template <>
struct KernelSlot<14> : KernelSlotEntry<"RenderOscChirpHann", "OscChirpHann", KernelBinding::ByLevel,
                                        &lh::simd::baseline::RenderOscChirpHann, &lh::simd::avx2::RenderOscChirpHann,
                                        &lh::simd::avx512::RenderOscChirpHann> {};
inline constexpr KernelCaller<14> RenderOscChirpHann;

template <>
struct KernelSlot<15>
    : KernelSlotEntry<"RenderOscSCurve", "OscSCurve", KernelBinding::ByLevel, &lh::simd::baseline::RenderOscSCurve,
                      &lh::simd::avx2::RenderOscSCurve, &lh::simd::avx512::RenderOscSCurve> {};
// The target is known only at run time, so the compiler cannot inline the kernel into its caller
// or move work across the call. That cost is paid once a call, which makes one call over a long
// run cheaper than many calls over a few samples each.
inline constexpr KernelCaller<15> RenderOscSCurve;

template <>
struct KernelSlot<16>
    : KernelSlotEntry<"RenderOscPhaseOffset", "OscPhaseOffset", KernelBinding::ByLevel,
                      &lh::simd::baseline::RenderOscPhaseOffset, &lh::simd::avx2::RenderOscPhaseOffset,
                      &lh::simd::avx512::RenderOscPhaseOffset> {};
inline constexpr KernelCaller<16> RenderOscPhaseOffset;

template <>
struct KernelSlot<17> : KernelSlotEntry<"RenderOscTwinCycle", "OscSplitCycle", KernelBinding::ByLevel,
                                        &lh::simd::baseline::RenderOscTwinCycle, &lh::simd::avx2::RenderOscTwinCycle,
                                        &lh::simd::avx512::RenderOscTwinCycle> {};
inline constexpr KernelCaller<17> RenderOscTwinCycle;

// The order of the three addresses is a contract: BindKernel indexes kBuilds with the value of
// KernelBuild, where Baseline is 0, Avx2 is 1 and Avx512 is 2. Swapping the last two would still
// compile, since their types agree, and would send a level 8 machine into AVX-512 instructions it
// does not have.
template <>
struct KernelSlot<18> : KernelSlotEntry<"RenderOscMirrorSkew", "OscFoldSkew", KernelBinding::ByLevel,
                                        &lh::simd::baseline::RenderOscMirrorSkew, &lh::simd::avx2::RenderOscMirrorSkew,
                                        &lh::simd::avx512::RenderOscMirrorSkew> {};
inline constexpr KernelCaller<18> RenderOscMirrorSkew;

template <>
struct KernelSlot<19>
    : KernelSlotEntry<"RenderOscMirrorCurve", "OscFoldBend", KernelBinding::ByLevel,
                      &lh::simd::baseline::RenderOscMirrorCurve, &lh::simd::avx2::RenderOscMirrorCurve,
                      &lh::simd::avx512::RenderOscMirrorCurve> {};
inline constexpr KernelCaller<19> RenderOscMirrorCurve;

// Nothing compares the texts with the addresses beside them. A line copied for a new kernel
// compiles and runs with the old name left in it, and the slip shows only where a name is printed,
// so check both texts whenever a line is copied.
template <>
struct KernelSlot<20>
    : KernelSlotEntry<"RenderOscSplitReverse", "OscForwardReverse", KernelBinding::ByLevel,
                      &lh::simd::baseline::RenderOscSplitReverse, &lh::simd::avx2::RenderOscSplitReverse,
                      &lh::simd::avx512::RenderOscSplitReverse> {};
inline constexpr KernelCaller<20> RenderOscSplitReverse;

template <>
struct KernelSlot<21>
    : KernelSlotEntry<"RenderOscReverseBlend", "OscMirrorBlend", KernelBinding::ByLevel,
                      &lh::simd::baseline::RenderOscReverseBlend, &lh::simd::avx2::RenderOscReverseBlend,
                      &lh::simd::avx512::RenderOscReverseBlend> {};
inline constexpr KernelCaller<21> RenderOscReverseBlend;

// The number is written here and again in the KernelCaller constant below, and nothing ties the
// two together. A constant given the neighbour's number would call the neighbour's kernel, and
// where the two take the same parameters the compiler would accept it.
template <>
struct KernelSlot<22>
    : KernelSlotEntry<"RenderOscSplitInvert", "OscPhaseInvert", KernelBinding::ByLevel,
                      &lh::simd::baseline::RenderOscSplitInvert, &lh::simd::avx2::RenderOscSplitInvert,
                      &lh::simd::avx512::RenderOscSplitInvert> {};
inline constexpr KernelCaller<22> RenderOscSplitInvert;

template <>
struct KernelSlot<23> : KernelSlotEntry<"RenderOscLevelFlip", "OscFlipAbove", KernelBinding::ByLevel,
                                        &lh::simd::baseline::RenderOscLevelFlip, &lh::simd::avx2::RenderOscLevelFlip,
                                        &lh::simd::avx512::RenderOscLevelFlip> {};
inline constexpr KernelCaller<23> RenderOscLevelFlip;

// Giving one number to two lines is a redefinition and stops the compile. A skipped number is not
// caught that way: it falls to the general KernelSlot, which has kBuilt false and no Fn, so
// calling it does not compile, yet the walk in KernelTable.cpp still accepts it and reports it as
// not built.
template <>
struct KernelSlot<24>
    : KernelSlotEntry<"RenderOscFloorClip", "OscFloor", KernelBinding::ByLevel, &lh::simd::baseline::RenderOscFloorClip,
                      &lh::simd::avx2::RenderOscFloorClip, &lh::simd::avx512::RenderOscFloorClip> {};
inline constexpr KernelCaller<24> RenderOscFloorClip;

template <>
struct KernelSlot<25>
    : KernelSlotEntry<"RenderOscDeadZone", "OscGate", KernelBinding::ByLevel, &lh::simd::baseline::RenderOscDeadZone,
                      &lh::simd::avx2::RenderOscDeadZone, &lh::simd::avx512::RenderOscDeadZone> {};
inline constexpr KernelCaller<25> RenderOscDeadZone;

// Adding a kernel takes a declaration in its area's list, a definition in each build that the line
// names, the line itself and the constant under it. A build named here but never defined is found
// by the linker, not by the compiler, because only its address is used.
template <>
struct KernelSlot<26>
    : KernelSlotEntry<"RenderOscSignedPower", "OscPowerCurve", KernelBinding::ByLevel,
                      &lh::simd::baseline::RenderOscSignedPower, &lh::simd::avx2::RenderOscSignedPower,
                      &lh::simd::avx512::RenderOscSignedPower> {};
inline constexpr KernelCaller<26> RenderOscSignedPower;

template <>
struct KernelSlot<27> : KernelSlotEntry<"RenderOscPhaseSteps", "OscQuantize", KernelBinding::ByLevel,
                                        &lh::simd::baseline::RenderOscPhaseSteps, &lh::simd::avx2::RenderOscPhaseSteps,
                                        &lh::simd::avx512::RenderOscPhaseSteps> {};
inline constexpr KernelCaller<27> RenderOscPhaseSteps;

template <>
struct KernelSlot<28>
    : KernelSlotEntry<"RenderOscOffsetProduct", "OscOffsetProduct", KernelBinding::ByLevel,
                      &lh::simd::baseline::RenderOscOffsetProduct, &lh::simd::avx2::RenderOscOffsetProduct,
                      &lh::simd::avx512::RenderOscOffsetProduct> {};
inline constexpr KernelCaller<28> RenderOscOffsetProduct;

template <>
struct KernelSlot<29>
    : KernelSlotEntry<"RenderOscReverseProduct", "OscMirrorProduct", KernelBinding::ByLevel,
                      &lh::simd::baseline::RenderOscReverseProduct, &lh::simd::avx2::RenderOscReverseProduct,
                      &lh::simd::avx512::RenderOscReverseProduct> {};
inline constexpr KernelCaller<29> RenderOscReverseProduct;

// The two sets of names do not run in parallel: RenderOscSelfRead is called OscSelfRead in the
// other list, but RenderOscSelfScan is OscDrivenSelfRead there. When matching the lists, go by the
// slot number and not by a pattern in the names.
template <>
struct KernelSlot<30> : KernelSlotEntry<"RenderOscSelfRead", "OscSelfRead", KernelBinding::ByLevel,
                                        &lh::simd::baseline::RenderOscSelfRead, &lh::simd::avx2::RenderOscSelfRead,
                                        &lh::simd::avx512::RenderOscSelfRead> {};
inline constexpr KernelCaller<30> RenderOscSelfRead;

template <>
struct KernelSlot<31>
    : KernelSlotEntry<"RenderOscSelfReadTwice", "OscSelfReadTwice", KernelBinding::ByLevel,
                      &lh::simd::baseline::RenderOscSelfReadTwice, &lh::simd::avx2::RenderOscSelfReadTwice,
                      &lh::simd::avx512::RenderOscSelfReadTwice> {};
inline constexpr KernelCaller<31> RenderOscSelfReadTwice;

template <>
struct KernelSlot<32> : KernelSlotEntry<"RenderOscSelfScan", "OscDrivenSelfRead", KernelBinding::ByLevel,
                                        &lh::simd::baseline::RenderOscSelfScan, &lh::simd::avx2::RenderOscSelfScan,
                                        &lh::simd::avx512::RenderOscSelfScan> {};
inline constexpr KernelCaller<32> RenderOscSelfScan;

template <>
struct KernelSlot<33>
    : KernelSlotEntry<"RenderOscSelfScanTwice", "OscDrivenSelfReadTwice", KernelBinding::ByLevel,
                      &lh::simd::baseline::RenderOscSelfScanTwice, &lh::simd::avx2::RenderOscSelfScanTwice,
                      &lh::simd::avx512::RenderOscSelfScanTwice> {};
inline constexpr KernelCaller<33> RenderOscSelfScanTwice;

// From here the slots leave the oscillators and turn to array kernels. They do not depend on the
// shape selection above, but they bind by the same rules and are reset by the same walk when a
// test forces a level.
template <>
struct KernelSlot<34> : KernelSlotEntry<"VecFirAccumulate", "FirAccumulate", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecFirAccumulate, &lh::simd::avx2::VecFirAccumulate,
                                        &lh::simd::avx512::VecFirAccumulate> {};
inline constexpr KernelCaller<34> VecFirAccumulate;
// Whatever a kernel returns comes back to the caller unchanged, on the very first call too: the
// dispatcher's Run has the kernel's own return type and returns the chosen build's result, and the
// caller object passes it on through decltype(auto).
template <>
struct KernelSlot<35> : KernelSlotEntry<"VecAnyAbsAtLeast", "AnyAbsAtLeast", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecAnyAbsAtLeast, &lh::simd::avx2::VecAnyAbsAtLeast,
                                        &lh::simd::avx512::VecAnyAbsAtLeast> {};
inline constexpr KernelCaller<35> VecAnyAbsAtLeast;
// The counterpart for doubles is slot 114. Unlike the shape kernels, the array kernels keep no
// fixed distance between the two: VecNegate lies 78 below VecNegateDouble, but VecClamp at 40 lies
// only 76 below VecClampDouble at 116, so look the number up each time.
template <>
struct KernelSlot<36>
    : KernelSlotEntry<"VecNegate", "NegateInPlace", KernelBinding::ByLevel, &lh::simd::baseline::VecNegate,
                      &lh::simd::avx2::VecNegate, &lh::simd::avx512::VecNegate> {};
inline constexpr KernelCaller<36> VecNegate;
template <>
struct KernelSlot<37>
    : KernelSlotEntry<"VecRampFill", "FillRamp", KernelBinding::ByLevel, &lh::simd::baseline::VecRampFill,
                      &lh::simd::avx2::VecRampFill, &lh::simd::avx512::VecRampFill> {};
inline constexpr KernelCaller<37> VecRampFill;
template <>
struct KernelSlot<38>
    : KernelSlotEntry<"VecFraction", "FractionalPart", KernelBinding::ByLevel, &lh::simd::baseline::VecFraction,
                      &lh::simd::avx2::VecFraction, &lh::simd::avx512::VecFraction> {};
inline constexpr KernelCaller<38> VecFraction;
template <>
struct KernelSlot<39> : KernelSlotEntry<"VecConstantMinus", "SubtractFromScalar", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecConstantMinus, &lh::simd::avx2::VecConstantMinus,
                                        &lh::simd::avx512::VecConstantMinus> {};
inline constexpr KernelCaller<39> VecConstantMinus;
template <>
struct KernelSlot<40> : KernelSlotEntry<"VecClamp", "Clamp", KernelBinding::ByLevel, &lh::simd::baseline::VecClamp,
                                        &lh::simd::avx2::VecClamp, &lh::simd::avx512::VecClamp> {};
inline constexpr KernelCaller<40> VecClamp;
template <>
struct KernelSlot<41> : KernelSlotEntry<"VecDeinterleave2", "DeinterleavePairs", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecDeinterleave2, &lh::simd::avx2::VecDeinterleave2,
                                        &lh::simd::avx512::VecDeinterleave2> {};
inline constexpr KernelCaller<41> VecDeinterleave2;
template <>
struct KernelSlot<42> : KernelSlotEntry<"VecGatherStrided", "GatherStrided", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecGatherStrided, &lh::simd::avx2::VecGatherStrided,
                                        &lh::simd::avx512::VecGatherStrided> {};
inline constexpr KernelCaller<42> VecGatherStrided;
template <>
struct KernelSlot<43> : KernelSlotEntry<"VecGatherStridedAdd", "AddStrided", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecGatherStridedAdd, &lh::simd::avx2::VecGatherStridedAdd,
                                        &lh::simd::avx512::VecGatherStridedAdd> {};
inline constexpr KernelCaller<43> VecGatherStridedAdd;
// This slot and slot 173 both put a ramp on samples. For a stereo pair the later one forms the
// ramp once for both channels, whereas two calls here, one a channel, would form it twice.
template <>
struct KernelSlot<44>
    : KernelSlotEntry<"VecMultiplyRamp", "MultiplyByRamp", KernelBinding::ByLevel, &lh::simd::baseline::VecMultiplyRamp,
                      &lh::simd::avx2::VecMultiplyRamp, &lh::simd::avx512::VecMultiplyRamp> {};
inline constexpr KernelCaller<44> VecMultiplyRamp;
// The AVX2 and AVX-512 functions of this line are also the wide builds of slot 86. A change to
// either of them, in its rounding for example, is therefore seen by callers of VecCombineAdd as
// well, though nothing in their own baseline build has changed.
template <>
struct KernelSlot<45>
    : KernelSlotEntry<"VecAddScaled", "AddScaled", KernelBinding::ByLevel, &lh::simd::baseline::VecAddScaled,
                      &lh::simd::avx2::VecAddScaled, &lh::simd::avx512::VecAddScaled> {};
// In a call such as VecAddScaled(y, x, n, g) the count comes before the gain. Both are numbers and
// the conversion takes place only inside the call through the pointer, so the two written the
// wrong way round can still compile; the order has to be watched at the call.
inline constexpr KernelCaller<45> VecAddScaled;
template <>
struct KernelSlot<46> : KernelSlotEntry<"VecAddScaledRamp", "AddMultipliedByRamp", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecAddScaledRamp, &lh::simd::avx2::VecAddScaledRamp,
                                        &lh::simd::avx512::VecAddScaledRamp> {};
inline constexpr KernelCaller<46> VecAddScaledRamp;
// The second text tells this slot apart from slot 49, and the order it names matters. Offset then
// scale turns the value 1, with an offset of 2 and a scale of 3, into (1 + 2) 3 = 9; scale then
// offset turns it into 1 times 3 plus 2 = 5. Offset and scale therefore cannot be carried from one
// kernel to the other unchanged.
template <>
struct KernelSlot<47>
    : KernelSlotEntry<"VecOffsetScale", "OffsetThenScale", KernelBinding::ByLevel, &lh::simd::baseline::VecOffsetScale,
                      &lh::simd::avx2::VecOffsetScale, &lh::simd::avx512::VecOffsetScale> {};
inline constexpr KernelCaller<47> VecOffsetScale;
template <>
struct KernelSlot<48> : KernelSlotEntry<"VecOffsetScaleClamp", "OffsetScaleClamp", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecOffsetScaleClamp, &lh::simd::avx2::VecOffsetScaleClamp,
                                        &lh::simd::avx512::VecOffsetScaleClamp> {};
inline constexpr KernelCaller<48> VecOffsetScaleClamp;
// To get the result of slot 47's order from this one, the offset has to be multiplied by the scale
// first: with offset 2 and scale 3 it becomes 6, and 1 times 3 plus 6 is 9 again, apart from
// rounding in the last places.
template <>
struct KernelSlot<49>
    : KernelSlotEntry<"VecScaleOffset", "ScaleThenOffset", KernelBinding::ByLevel, &lh::simd::baseline::VecScaleOffset,
                      &lh::simd::avx2::VecScaleOffset, &lh::simd::avx512::VecScaleOffset> {};
inline constexpr KernelCaller<49> VecScaleOffset;
template <>
struct KernelSlot<50>
    : KernelSlotEntry<"VecScaleToTwo", "ScaleToBoth", KernelBinding::ByLevel, &lh::simd::baseline::VecScaleToTwo,
                      &lh::simd::avx2::VecScaleToTwo, &lh::simd::avx512::VecScaleToTwo> {};
inline constexpr KernelCaller<50> VecScaleToTwo;
template <>
struct KernelSlot<51> : KernelSlotEntry<"VecAddScaledToTwo", "AddScaledToBoth", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecAddScaledToTwo, &lh::simd::avx2::VecAddScaledToTwo,
                                        &lh::simd::avx512::VecAddScaledToTwo> {};
inline constexpr KernelCaller<51> VecAddScaledToTwo;
template <>
struct KernelSlot<52> : KernelSlotEntry<"VecMultiplyToTwo", "MultiplyToBoth", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecMultiplyToTwo, &lh::simd::avx2::VecMultiplyToTwo,
                                        &lh::simd::avx512::VecMultiplyToTwo> {};
inline constexpr KernelCaller<52> VecMultiplyToTwo;
template <>
struct KernelSlot<53> : KernelSlotEntry<"VecAddProductToTwo", "AddProductToBoth", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecAddProductToTwo, &lh::simd::avx2::VecAddProductToTwo,
                                        &lh::simd::avx512::VecAddProductToTwo> {};
inline constexpr KernelCaller<53> VecAddProductToTwo;
template <>
struct KernelSlot<54> : KernelSlotEntry<"VecMultiplyScaled", "MultiplyScaled", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecMultiplyScaled, &lh::simd::avx2::VecMultiplyScaled,
                                        &lh::simd::avx512::VecMultiplyScaled> {};
inline constexpr KernelCaller<54> VecMultiplyScaled;
template <>
struct KernelSlot<55> : KernelSlotEntry<"VecAddProductScaled", "AddMultipliedScaled", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecAddProductScaled, &lh::simd::avx2::VecAddProductScaled,
                                        &lh::simd::avx512::VecAddProductScaled> {};
inline constexpr KernelCaller<55> VecAddProductScaled;
// The same three functions stand in slot 171 under another name, so a change to VecMix2 in any
// build reaches the callers of both. The pointers stay separate all the same: one slot may be
// bound while the other still has its dispatcher.
template <>
struct KernelSlot<56> : KernelSlotEntry<"VecMix2", "MixTwo", KernelBinding::ByLevel, &lh::simd::baseline::VecMix2,
                                        &lh::simd::avx2::VecMix2, &lh::simd::avx512::VecMix2> {};
inline constexpr KernelCaller<56> VecMix2;
template <>
struct KernelSlot<57>
    : KernelSlotEntry<"VecMixInPlace", "MixInto", KernelBinding::ByLevel, &lh::simd::baseline::VecMixInPlace,
                      &lh::simd::avx2::VecMixInPlace, &lh::simd::avx512::VecMixInPlace> {};
inline constexpr KernelCaller<57> VecMixInPlace;
template <>
struct KernelSlot<58>
    : KernelSlotEntry<"VecMix2Gains", "MixTwoWeighted", KernelBinding::ByLevel, &lh::simd::baseline::VecMix2Gains,
                      &lh::simd::avx2::VecMix2Gains, &lh::simd::avx512::VecMix2Gains> {};
inline constexpr KernelCaller<58> VecMix2Gains;
template <>
struct KernelSlot<59> : KernelSlotEntry<"VecMixInPlaceGains", "MixIntoWeighted", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecMixInPlaceGains, &lh::simd::avx2::VecMixInPlaceGains,
                                        &lh::simd::avx512::VecMixInPlaceGains> {};
inline constexpr KernelCaller<59> VecMixInPlaceGains;
template <>
struct KernelSlot<60>
    : KernelSlotEntry<"VecMix2Ramp", "MixTwoRamped", KernelBinding::ByLevel, &lh::simd::baseline::VecMix2Ramp,
                      &lh::simd::avx2::VecMix2Ramp, &lh::simd::avx512::VecMix2Ramp> {};
inline constexpr KernelCaller<60> VecMix2Ramp;
template <>
struct KernelSlot<61>
    : KernelSlotEntry<"VecLerp", "InterpolateTwo", KernelBinding::ByLevel, &lh::simd::baseline::VecLerp,
                      &lh::simd::avx2::VecLerp, &lh::simd::avx512::VecLerp> {};
inline constexpr KernelCaller<61> VecLerp;
template <>
struct KernelSlot<62>
    : KernelSlotEntry<"VecComplexMultiplyConj", "MultiplyConjugate", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecComplexMultiplyConj, &lh::simd::avx2::VecComplexMultiplyConj,
                      &lh::simd::avx512::VecComplexMultiplyConj> {};
inline constexpr KernelCaller<62> VecComplexMultiplyConj;
template <>
struct KernelSlot<63>
    : KernelSlotEntry<"VecFourthPower", "FourthPower", KernelBinding::ByLevel, &lh::simd::baseline::VecFourthPower,
                      &lh::simd::avx2::VecFourthPower, &lh::simd::avx512::VecFourthPower> {};
inline constexpr KernelCaller<63> VecFourthPower;
template <>
struct KernelSlot<64> : KernelSlotEntry<"VecChannelPowerSum", "SumSquaresOfChannels", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecChannelPowerSum, &lh::simd::avx2::VecChannelPowerSum,
                                        &lh::simd::avx512::VecChannelPowerSum> {};
inline constexpr KernelCaller<64> VecChannelPowerSum;
template <>
struct KernelSlot<65>
    : KernelSlotEntry<"VecChannelPowerSumScaled", "SumSquaresOfChannelsScaled", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecChannelPowerSumScaled, &lh::simd::avx2::VecChannelPowerSumScaled,
                      &lh::simd::avx512::VecChannelPowerSumScaled> {};
inline constexpr KernelCaller<65> VecChannelPowerSumScaled;
template <>
struct KernelSlot<66> : KernelSlotEntry<"VecAdd", "Accumulate", KernelBinding::ByLevel, &lh::simd::baseline::VecAdd,
                                        &lh::simd::avx2::VecAdd, &lh::simd::avx512::VecAdd> {};
inline constexpr KernelCaller<66> VecAdd;
template <>
struct KernelSlot<67> : KernelSlotEntry<"VecSplitTruncate", "SplitIntegerFraction", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecSplitTruncate, &lh::simd::avx2::VecSplitTruncate,
                                        &lh::simd::avx512::VecSplitTruncate> {};
inline constexpr KernelCaller<67> VecSplitTruncate;
template <>
struct KernelSlot<68>
    : KernelSlotEntry<"VecLeftRightToMidSide", "LeftRightToMidSide", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecLeftRightToMidSide, &lh::simd::avx2::VecLeftRightToMidSide,
                      &lh::simd::avx512::VecLeftRightToMidSide> {};
inline constexpr KernelCaller<68> VecLeftRightToMidSide;
template <>
struct KernelSlot<69>
    : KernelSlotEntry<"VecMidSideToLeftRight", "MidSideToLeftRight", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecMidSideToLeftRight, &lh::simd::avx2::VecMidSideToLeftRight,
                      &lh::simd::avx512::VecMidSideToLeftRight> {};
inline constexpr KernelCaller<69> VecMidSideToLeftRight;
template <>
struct KernelSlot<70>
    : KernelSlotEntry<"VecStereoPan", "StereoPan", KernelBinding::ByLevel, &lh::simd::baseline::VecStereoPan,
                      &lh::simd::avx2::VecStereoPan, &lh::simd::avx512::VecStereoPan> {};
inline constexpr KernelCaller<70> VecStereoPan;
template <>
struct KernelSlot<71> : KernelSlotEntry<"VecStereoPanRamp", "StereoPanRamp", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecStereoPanRamp, &lh::simd::avx2::VecStereoPanRamp,
                                        &lh::simd::avx512::VecStereoPanRamp> {};
inline constexpr KernelCaller<71> VecStereoPanRamp;
template <>
struct KernelSlot<72> : KernelSlotEntry<"VecStereoPanLaw", "StereoPanWithLaw", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecStereoPanLaw, &lh::simd::avx2::VecStereoPanLaw,
                                        &lh::simd::avx512::VecStereoPanLaw> {};
inline constexpr KernelCaller<72> VecStereoPanLaw;
template <>
struct KernelSlot<73> : KernelSlotEntry<"VecStereoPanLawRamp", "StereoPanWithLawRamp", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecStereoPanLawRamp, &lh::simd::avx2::VecStereoPanLawRamp,
                                        &lh::simd::avx512::VecStereoPanLawRamp> {};
inline constexpr KernelCaller<73> VecStereoPanLawRamp;
template <>
struct KernelSlot<74> : KernelSlotEntry<"VecStereoPanWidth", "StereoWidthPan", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecStereoPanWidth, &lh::simd::avx2::VecStereoPanWidth,
                                        &lh::simd::avx512::VecStereoPanWidth> {};
inline constexpr KernelCaller<74> VecStereoPanWidth;
template <>
struct KernelSlot<75>
    : KernelSlotEntry<"VecStereoWidth", "StereoWidth", KernelBinding::ByLevel, &lh::simd::baseline::VecStereoWidth,
                      &lh::simd::avx2::VecStereoWidth, &lh::simd::avx512::VecStereoWidth> {};
inline constexpr KernelCaller<75> VecStereoWidth;
template <>
struct KernelSlot<76> : KernelSlotEntry<"VecStereoWidthRamp", "StereoWidthRamp", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecStereoWidthRamp, &lh::simd::avx2::VecStereoWidthRamp,
                                        &lh::simd::avx512::VecStereoWidthRamp> {};
inline constexpr KernelCaller<76> VecStereoWidthRamp;
template <>
struct KernelSlot<77> : KernelSlotEntry<"VecSwap", "SwapArrays", KernelBinding::ByLevel, &lh::simd::baseline::VecSwap,
                                        &lh::simd::avx2::VecSwap, &lh::simd::avx512::VecSwap> {};
inline constexpr KernelCaller<77> VecSwap;
template <>
struct KernelSlot<78> : KernelSlotEntry<"VecMatrixMultiply", "SquareMatrixMultiply", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecMatrixMultiply, &lh::simd::avx2::VecMatrixMultiply,
                                        &lh::simd::avx512::VecMatrixMultiply> {};
inline constexpr KernelCaller<78> VecMatrixMultiply;
template <>
struct KernelSlot<79> : KernelSlotEntry<"VecBoxAverage", "CenteredMovingAverage", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecBoxAverage, &lh::simd::avx2::VecBoxAverage,
                                        &lh::simd::avx512::VecBoxAverage> {};
inline constexpr KernelCaller<79> VecBoxAverage;
template <>
struct KernelSlot<80>
    : KernelSlotEntry<"VecMultiplyGeometric", "MultiplyByGeometricRamp", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecMultiplyGeometric, &lh::simd::avx2::VecMultiplyGeometric,
                      &lh::simd::avx512::VecMultiplyGeometric> {};
inline constexpr KernelCaller<80> VecMultiplyGeometric;
// Slots 81 to 84 are the operations with Constant in their name, and each has its counterpart
// without it five numbers on: add is 81 and 86, subtract 82 and 87, maximum 83 and 88, minimum 84
// and 89. Multiply, slot 85, stands between the groups and has no Constant form in this table.
template <>
struct KernelSlot<81>
    : KernelSlotEntry<"VecCombineAddConstant", "AddScalarProduct", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecCombineAddConstant, &lh::simd::avx2::VecCombineAddConstant,
                      &lh::simd::avx512::VecCombineAddConstant> {};
inline constexpr KernelCaller<81> VecCombineAddConstant;
template <>
struct KernelSlot<82>
    : KernelSlotEntry<"VecCombineSubtractConstant", "SubtractScalarProduct", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecCombineSubtractConstant, &lh::simd::avx2::VecCombineSubtractConstant,
                      &lh::simd::avx512::VecCombineSubtractConstant> {};
inline constexpr KernelCaller<82> VecCombineSubtractConstant;
template <>
struct KernelSlot<83>
    : KernelSlotEntry<"VecCombineMaxConstant", "MixTowardMaxScalar", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecCombineMaxConstant, &lh::simd::avx2::VecCombineMaxConstant,
                      &lh::simd::avx512::VecCombineMaxConstant> {};
inline constexpr KernelCaller<83> VecCombineMaxConstant;
template <>
struct KernelSlot<84>
    : KernelSlotEntry<"VecCombineMinConstant", "MixTowardMinScalar", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecCombineMinConstant, &lh::simd::avx2::VecCombineMinConstant,
                      &lh::simd::avx512::VecCombineMinConstant> {};
inline constexpr KernelCaller<84> VecCombineMinConstant;
template <>
struct KernelSlot<85> : KernelSlotEntry<"VecCombineMultiply", "MixTowardProduct", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecCombineMultiply, &lh::simd::avx2::VecCombineMultiply,
                                        &lh::simd::avx512::VecCombineMultiply> {};
inline constexpr KernelCaller<85> VecCombineMultiply;
// This line mixes functions of two names: the baseline build is VecCombineAdd, and both wide
// builds are VecAddScaled. That compiles only as long as the two keep the same parameters, so a
// parameter added to one has to be added to the other. The second text, AddScaled, is also that of
// slot 45, which means that such a name does not identify a slot by itself.
template <>
struct KernelSlot<86>
    : KernelSlotEntry<"VecCombineAdd", "AddScaled", KernelBinding::ByLevel, &lh::simd::baseline::VecCombineAdd,
                      &lh::simd::avx2::VecAddScaled, &lh::simd::avx512::VecAddScaled> {};
// From level 8 up, this and VecAddScaled end in the same function, so their outputs agree there by
// construction. Below 8 they are two functions. A test comparing the two slots therefore says
// something only at the baseline level.
inline constexpr KernelCaller<86> VecCombineAdd;
template <>
struct KernelSlot<87> : KernelSlotEntry<"VecCombineSubtract", "SubtractScaled", KernelBinding::ByLevel,
                                        &lh::simd::baseline::VecCombineSubtract, &lh::simd::avx2::VecCombineSubtract,
                                        &lh::simd::avx512::VecCombineSubtract> {};
inline constexpr KernelCaller<87> VecCombineSubtract;
template <>
struct KernelSlot<88>
    : KernelSlotEntry<"VecCombineMax", "MixTowardMax", KernelBinding::ByLevel, &lh::simd::baseline::VecCombineMax,
                      &lh::simd::avx2::VecCombineMax, &lh::simd::avx512::VecCombineMax> {};
inline constexpr KernelCaller<88> VecCombineMax;
template <>
struct KernelSlot<89>
    : KernelSlotEntry<"VecCombineMin", "MixTowardMin", KernelBinding::ByLevel, &lh::simd::baseline::VecCombineMin,
                      &lh::simd::avx2::VecCombineMin, &lh::simd::avx512::VecCombineMin> {};
inline constexpr KernelCaller<89> VecCombineMin;
// The float shape kernels begin here and run to slot 113. Most shapes have two neighbouring slots,
// a Generate and a Map kernel, while the two Pair records have a Map kernel only. The same
// sequence returns for doubles at 124, so a float slot's double twin is always 34 further on: 90
// and 124, 113 and 147.
template <>
struct KernelSlot<90>
    : KernelSlotEntry<"ShapeLinearGenerateFloat", "FillLinearSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeLinearGenerateFloat, &lh::simd::avx2::ShapeLinearGenerateFloat,
                      &lh::simd::avx512::ShapeLinearGenerateFloat> {};
// The linear record lists the intercept first, then the slope, whereas the quadratic and cubic
// records run from the highest power down. A brace initialiser copied between them puts values
// into the wrong fields. With a0 = 0.5 and a1 = 2, position 0.25 gives 1; with the two swapped it
// gives 2.125.
inline constexpr KernelCaller<90> ShapeLinearGenerateFloat;
// This line has no AVX-512 build, and level 9 runs the AVX2 one. ByLevel would come to the same
// result through its fallback, but the two bindings part as soon as a build is added:
// Avx2AtLevel8Up never asks for AVX-512, so a third address written here would stay unbound until
// the binding is changed as well.
template <>
struct KernelSlot<91>
    : KernelSlotEntry<"ShapeLinearMapFloat", "MapLinearSegment32", KernelBinding::Avx2AtLevel8Up,
                      &lh::simd::baseline::ShapeLinearMapFloat, &lh::simd::avx2::ShapeLinearMapFloat> {};
inline constexpr KernelCaller<91> ShapeLinearMapFloat;
// The quadratic record holds a2, a1, a0 in that order. With 1, 2 and 3 in them, position 2 gives
// (1 times 2 + 2) 2 + 3 = 11. The record stays in doubles for the float kernel too; the name's
// Float speaks of the samples, not of the coefficients.
template <>
struct KernelSlot<92>
    : KernelSlotEntry<"ShapeQuadraticGenerateFloat", "FillQuadraticSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeQuadraticGenerateFloat, &lh::simd::avx2::ShapeQuadraticGenerateFloat,
                      &lh::simd::avx512::ShapeQuadraticGenerateFloat> {};
inline constexpr KernelCaller<92> ShapeQuadraticGenerateFloat;
// These three fields are also the head of YShapeQuadraticBezier, in the same order, and serve as a
// plain quadratic there when its plainQuadratic flag is set. A field added or moved in
// YShapeQuadratic has to be matched in the Bezier record, or the flag would lead to the wrong
// coefficients.
template <>
struct KernelSlot<93>
    : KernelSlotEntry<"ShapeQuadraticMapFloat", "MapQuadraticSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeQuadraticMapFloat, &lh::simd::avx2::ShapeQuadraticMapFloat,
                      &lh::simd::avx512::ShapeQuadraticMapFloat> {};
inline constexpr KernelCaller<93> ShapeQuadraticMapFloat;
// The position is bent before the quadratic is applied. With e = 4, d = 0, f = 0.5 and c = 0,
// position 0.25 gives sqrt(1) times 0.5 = 0.5 for u, and with a2 = 1 and a1 = a0 = 0 the value is
// 0.25. With plainQuadratic set, the same coefficients are applied to the position itself and give
// 0.0625.
template <>
struct KernelSlot<94> : KernelSlotEntry<"ShapeQuadraticBezierGenerateFloat", "FillBezierSegment32",
                                        KernelBinding::ByLevel, &lh::simd::baseline::ShapeQuadraticBezierGenerateFloat,
                                        &lh::simd::avx2::ShapeQuadraticBezierGenerateFloat,
                                        &lh::simd::avx512::ShapeQuadraticBezierGenerateFloat> {};
inline constexpr KernelCaller<94> ShapeQuadraticBezierGenerateFloat;
// The maximum with 0 under the root matters at the end of the range, where rounding can leave e x
// + d a hair below zero. The root of that would be NaN and would spread into the output; with the
// maximum, u simply becomes c there.
template <>
struct KernelSlot<95>
    : KernelSlotEntry<"ShapeQuadraticBezierMapFloat", "MapBezierSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeQuadraticBezierMapFloat, &lh::simd::avx2::ShapeQuadraticBezierMapFloat,
                      &lh::simd::avx512::ShapeQuadraticBezierMapFloat> {};
inline constexpr KernelCaller<95> ShapeQuadraticBezierMapFloat;
// Cubic coefficients run a3, a2, a1, a0. With 1, 2, 3 and 4 in them, position 2 gives 8 + 8 + 6 +
// 4 = 26. The wide builds may group or fuse the steps in their own way, so compare builds with a
// tolerance and not bit for bit unless a line promises equal bits.
template <>
struct KernelSlot<96>
    : KernelSlotEntry<"ShapeCubicGenerateFloat", "FillCubicSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeCubicGenerateFloat, &lh::simd::avx2::ShapeCubicGenerateFloat,
                      &lh::simd::avx512::ShapeCubicGenerateFloat> {};
inline constexpr KernelCaller<96> ShapeCubicGenerateFloat;
template <>
struct KernelSlot<97> : KernelSlotEntry<"ShapeCubicMapFloat", "MapCubicSegment32", KernelBinding::ByLevel,
                                        &lh::simd::baseline::ShapeCubicMapFloat, &lh::simd::avx2::ShapeCubicMapFloat,
                                        &lh::simd::avx512::ShapeCubicMapFloat> {};
inline constexpr KernelCaller<97> ShapeCubicMapFloat;
// The quartic is evaluated in two halves joined by u squared. With s = -1 and position 3, u is 2;
// with all five coefficients 1 the low half is 2 + 1 = 3, the high half is (2 + 1) + 4 = 7, and
// the value is 3 + 4 times 7 = 31, the same as 16 + 8 + 4 + 2 + 1.
template <>
struct KernelSlot<98>
    : KernelSlotEntry<"ShapeQuarticGenerateFloat", "FillQuarticSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeQuarticGenerateFloat, &lh::simd::avx2::ShapeQuarticGenerateFloat,
                      &lh::simd::avx512::ShapeQuarticGenerateFloat> {};
inline constexpr KernelCaller<98> ShapeQuarticGenerateFloat;
// The shift s comes first in the record, ahead of a4, and is added to the position before any
// power is taken. The coefficients belong to the shifted u, so changing s alone slides the whole
// curve along x and does not just change its offset.
template <>
struct KernelSlot<99>
    : KernelSlotEntry<"ShapeQuarticMapFloat", "MapQuarticSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeQuarticMapFloat, &lh::simd::avx2::ShapeQuarticMapFloat,
                      &lh::simd::avx512::ShapeQuarticMapFloat> {};
inline constexpr KernelCaller<99> ShapeQuarticMapFloat;
// The record holds two complete quartics, each with its own shift, and the position alone decides
// between them. A position equal to split belongs to piece b, so with split at 0.5 the value at
// exactly 0.5 comes from b and piece a ends just below. The formula does not blend: a smooth join
// has to come from the coefficients.
template <>
struct KernelSlot<100>
    : KernelSlotEntry<"ShapeQuarticPairMapFloat", "MapDoubleQuarticSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeQuarticPairMapFloat, &lh::simd::avx2::ShapeQuarticPairMapFloat,
                      &lh::simd::avx512::ShapeQuarticPairMapFloat> {};
inline constexpr KernelCaller<100> ShapeQuarticPairMapFloat;
// The builds here are not separate kernels but one template, ShapeGenerateByMapping, wrapped
// around the map kernel of each instruction set. The map function is given by address and does not
// pass through slot 102, so each column must name its own namespace: a baseline map in the AVX2
// column would compile and just run narrower.
template <>
struct KernelSlot<101>
    : KernelSlotEntry<"ShapePowerGenerateFloat", "FillPowerSegment32", KernelBinding::ByLevel,
                      &ShapeGenerateByMapping<YShapePower, float, &lh::simd::baseline::ShapePowerMapFloat>,
                      &ShapeGenerateByMapping<YShapePower, float, &lh::simd::avx2::ShapePowerMapFloat>,
                      &ShapeGenerateByMapping<YShapePower, float, &lh::simd::avx512::ShapePowerMapFloat>> {};
inline constexpr KernelCaller<101> ShapePowerGenerateFloat;
// For t = 0.6, p = 2 and q = 0.5 the inner part is 1 - 0.36 = 0.64, its root is 0.8, and the value
// is 0.2 times the amplitude, plus the offset. With p and q both 1 the curve is the straight line
// t. Past t = 1 the maximum holds the inner part at 0, so for a positive q the value stays at
// amplitude plus offset.
template <>
struct KernelSlot<102> : KernelSlotEntry<"ShapePowerMapFloat", "MapPowerSegment32", KernelBinding::ByLevel,
                                         &lh::simd::baseline::ShapePowerMapFloat, &lh::simd::avx2::ShapePowerMapFloat,
                                         &lh::simd::avx512::ShapePowerMapFloat> {};
inline constexpr KernelCaller<102> ShapePowerMapFloat;
// Each of the two power curves has its own shift and scale, so t is formed anew for the piece in
// use, and amplitude and offset are chosen along with it. As with the quartics, the split itself
// goes to piece b.
template <>
struct KernelSlot<103>
    : KernelSlotEntry<"ShapePowerPairMapFloat", "MapDoublePowerSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapePowerPairMapFloat, &lh::simd::avx2::ShapePowerPairMapFloat,
                      &lh::simd::avx512::ShapePowerPairMapFloat> {};
inline constexpr KernelCaller<103> ShapePowerPairMapFloat;
// This slot is built like 101, from the wrapper and the map kernel of slot 105. A change to
// ShapeStairsMapFloat in one build therefore changes the filled segment and the mapped one
// together, and the two slots agree at each level as long as both bind in the same way.
template <>
struct KernelSlot<104>
    : KernelSlotEntry<"ShapeStairsGenerateFloat", "FillStairsSegment32", KernelBinding::ByLevel,
                      &ShapeGenerateByMapping<YShapeStairs, float, &lh::simd::baseline::ShapeStairsMapFloat>,
                      &ShapeGenerateByMapping<YShapeStairs, float, &lh::simd::avx2::ShapeStairsMapFloat>,
                      &ShapeGenerateByMapping<YShapeStairs, float, &lh::simd::avx512::ShapeStairsMapFloat>> {};
inline constexpr KernelCaller<104> ShapeStairsGenerateFloat;
// With origin 0, rate 4, height 0.25 and base 0, position 0.6 has the phase 2.4, which truncates
// to 2 and gives 0.5. Truncation goes toward zero, so phases from just above -1 to just below 1
// all land on step 0: the step around the origin is twice as wide as the others if positions run
// below it.
template <>
struct KernelSlot<105> : KernelSlotEntry<"ShapeStairsMapFloat", "MapStairsSegment32", KernelBinding::ByLevel,
                                         &lh::simd::baseline::ShapeStairsMapFloat, &lh::simd::avx2::ShapeStairsMapFloat,
                                         &lh::simd::avx512::ShapeStairsMapFloat> {};
inline constexpr KernelCaller<105> ShapeStairsMapFloat;
// Pulses have a Generate kernel of their own in each build, unlike stairs, power and sine, whose
// Generate slots wrap the map kernel. A change to how a level is chosen has to be made in both
// this kernel and the one of slot 107 to keep them alike.
template <>
struct KernelSlot<106>
    : KernelSlotEntry<"ShapePulsesGenerateFloat", "FillPulsesSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapePulsesGenerateFloat, &lh::simd::avx2::ShapePulsesGenerateFloat,
                      &lh::simd::avx512::ShapePulsesGenerateFloat> {};
inline constexpr KernelCaller<106> ShapePulsesGenerateFloat;
// The level follows from whether the whole part of the phase is odd: 0.9 gives level0, 1.5 gives
// level1, and 2.2 gives level0 again. One full period is therefore two units of phase, not one as
// in the saw and the triangle.
template <>
struct KernelSlot<107> : KernelSlotEntry<"ShapePulsesMapFloat", "MapPulsesSegment32", KernelBinding::ByLevel,
                                         &lh::simd::baseline::ShapePulsesMapFloat, &lh::simd::avx2::ShapePulsesMapFloat,
                                         &lh::simd::avx512::ShapePulsesMapFloat> {};
inline constexpr KernelCaller<107> ShapePulsesMapFloat;
// The saw takes the phase minus its floor, and the floor rounds down below zero too. A phase of
// 2.25 gives 0.25 and one of -0.25 gives 0.75, so the ramp repeats evenly on both sides of the
// origin. Truncation instead of the floor would turn it round on the left side.
template <>
struct KernelSlot<108>
    : KernelSlotEntry<"ShapeSawGenerateFloat", "FillSawSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeSawGenerateFloat, &lh::simd::avx2::ShapeSawGenerateFloat,
                      &lh::simd::avx512::ShapeSawGenerateFloat> {};
inline constexpr KernelCaller<108> ShapeSawGenerateFloat;
template <>
struct KernelSlot<109> : KernelSlotEntry<"ShapeSawMapFloat", "MapSawSegment32", KernelBinding::ByLevel,
                                         &lh::simd::baseline::ShapeSawMapFloat, &lh::simd::avx2::ShapeSawMapFloat,
                                         &lh::simd::avx512::ShapeSawMapFloat> {};
inline constexpr KernelCaller<109> ShapeSawMapFloat;
// A quarter of the way through a repetition the triangle is at 1 - |0.5 - 1| = 0.5, at a half it
// is at 1, and at three quarters back at 0.5. It therefore starts each repetition at the offset
// and peaks at offset plus amplitude; with a negative amplitude the peak points down.
template <>
struct KernelSlot<110>
    : KernelSlotEntry<"ShapeTriangleGenerateFloat", "FillTriangleSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeTriangleGenerateFloat, &lh::simd::avx2::ShapeTriangleGenerateFloat,
                      &lh::simd::avx512::ShapeTriangleGenerateFloat> {};
inline constexpr KernelCaller<110> ShapeTriangleGenerateFloat;
template <>
struct KernelSlot<111>
    : KernelSlotEntry<"ShapeTriangleMapFloat", "MapTriangleSegment32", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeTriangleMapFloat, &lh::simd::avx2::ShapeTriangleMapFloat,
                      &lh::simd::avx512::ShapeTriangleMapFloat> {};
inline constexpr KernelCaller<111> ShapeTriangleMapFloat;
// The wrapper is given YShapeSine, so the map kernel reads the same record whether the segment is
// filled or mapped. That record and YShapeTriangle have the same fields in the same order, yet
// their rates differ in meaning: a sine repeats after 2 pi of phase, a triangle after 1.
template <>
struct KernelSlot<112>
    : KernelSlotEntry<"ShapeSineGenerateFloat", "FillSineSegment32", KernelBinding::ByLevel,
                      &ShapeGenerateByMapping<YShapeSine, float, &lh::simd::baseline::ShapeSineMapFloat>,
                      &ShapeGenerateByMapping<YShapeSine, float, &lh::simd::avx2::ShapeSineMapFloat>,
                      &ShapeGenerateByMapping<YShapeSine, float, &lh::simd::avx512::ShapeSineMapFloat>> {};
inline constexpr KernelCaller<112> ShapeSineGenerateFloat;
// The quarter-turn shift makes the sine start at its lowest point: phase 0 gives sin(-pi/2) = -1
// and so offset minus amplitude, pi/2 gives the offset itself, and pi gives offset plus amplitude.
// Its swing around the offset is thus twice the amplitude, where the triangle's is one amplitude
// on one side.
template <>
struct KernelSlot<113> : KernelSlotEntry<"ShapeSineMapFloat", "MapSineSegment32", KernelBinding::ByLevel,
                                         &lh::simd::baseline::ShapeSineMapFloat, &lh::simd::avx2::ShapeSineMapFloat,
                                         &lh::simd::avx512::ShapeSineMapFloat> {};
inline constexpr KernelCaller<113> ShapeSineMapFloat;
// Float and double kernels have different names and are not overloads of one, because the build
// addresses are auto template parameters: given the name of an overloaded function, the compiler
// could not tell which one is meant.
template <>
struct KernelSlot<114> : KernelSlotEntry<"VecNegateDouble", "NegateInPlace64", KernelBinding::ByLevel,
                                         &lh::simd::baseline::VecNegateDouble, &lh::simd::avx2::VecNegateDouble,
                                         &lh::simd::avx512::VecNegateDouble> {};
inline constexpr KernelCaller<114> VecNegateDouble;
template <>
struct KernelSlot<115>
    : KernelSlotEntry<"VecRampFillDouble", "FillRamp64", KernelBinding::ByLevel, &lh::simd::baseline::VecRampFillDouble,
                      &lh::simd::avx2::VecRampFillDouble, &lh::simd::avx512::VecRampFillDouble> {};
inline constexpr KernelCaller<115> VecRampFillDouble;
template <>
struct KernelSlot<116>
    : KernelSlotEntry<"VecClampDouble", "Clamp64", KernelBinding::ByLevel, &lh::simd::baseline::VecClampDouble,
                      &lh::simd::avx2::VecClampDouble, &lh::simd::avx512::VecClampDouble> {};
inline constexpr KernelCaller<116> VecClampDouble;
template <>
struct KernelSlot<117>
    : KernelSlotEntry<"VecOffsetScaleDouble", "OffsetThenScale64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecOffsetScaleDouble, &lh::simd::avx2::VecOffsetScaleDouble,
                      &lh::simd::avx512::VecOffsetScaleDouble> {};
inline constexpr KernelCaller<117> VecOffsetScaleDouble;
template <>
struct KernelSlot<118>
    : KernelSlotEntry<"VecScaleOffsetDouble", "ScaleThenOffset64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecScaleOffsetDouble, &lh::simd::avx2::VecScaleOffsetDouble,
                      &lh::simd::avx512::VecScaleOffsetDouble> {};
inline constexpr KernelCaller<118> VecScaleOffsetDouble;
// Slots 119 to 121 have no partner among the names without Double, so code moved from doubles to
// floats finds no ready slot for them. The other double array kernels from 114 to 123 do have one.
template <>
struct KernelSlot<119>
    : KernelSlotEntry<"VecNormalizePairsDouble", "NormalizePairs64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecNormalizePairsDouble, &lh::simd::avx2::VecNormalizePairsDouble,
                      &lh::simd::avx512::VecNormalizePairsDouble> {};
inline constexpr KernelCaller<119> VecNormalizePairsDouble;
template <>
struct KernelSlot<120>
    : KernelSlotEntry<"VecRotatePairsDouble", "RotatePairs64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecRotatePairsDouble, &lh::simd::avx2::VecRotatePairsDouble,
                      &lh::simd::avx512::VecRotatePairsDouble> {};
inline constexpr KernelCaller<120> VecRotatePairsDouble;
template <>
struct KernelSlot<121>
    : KernelSlotEntry<"VecCubeDouble", "Cube64", KernelBinding::ByLevel, &lh::simd::baseline::VecCubeDouble,
                      &lh::simd::avx2::VecCubeDouble, &lh::simd::avx512::VecCubeDouble> {};
inline constexpr KernelCaller<121> VecCubeDouble;
template <>
struct KernelSlot<122>
    : KernelSlotEntry<"VecFourthPowerDouble", "FourthPower64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecFourthPowerDouble, &lh::simd::avx2::VecFourthPowerDouble,
                      &lh::simd::avx512::VecFourthPowerDouble> {};
inline constexpr KernelCaller<122> VecFourthPowerDouble;
template <>
struct KernelSlot<123>
    : KernelSlotEntry<"VecSwapDouble", "SwapArrays64", KernelBinding::ByLevel, &lh::simd::baseline::VecSwapDouble,
                      &lh::simd::avx2::VecSwapDouble, &lh::simd::avx512::VecSwapDouble> {};
inline constexpr KernelCaller<123> VecSwapDouble;
// The double shape kernels start here, 34 above their float twins, and read the very same records.
// A segment therefore fills one record and can be drawn in either precision from it, with no
// second set of coefficients to keep in step.
template <>
struct KernelSlot<124>
    : KernelSlotEntry<"ShapeLinearGenerateDouble", "FillLinearSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeLinearGenerateDouble, &lh::simd::avx2::ShapeLinearGenerateDouble,
                      &lh::simd::avx512::ShapeLinearGenerateDouble> {};
inline constexpr KernelCaller<124> ShapeLinearGenerateDouble;
// This and its float twin, slot 91, are the only shape kernels without an AVX-512 build, and both
// carry the same binding. If one of them gets such a build, its binding has to move to ByLevel in
// the same change.
template <>
struct KernelSlot<125>
    : KernelSlotEntry<"ShapeLinearMapDouble", "MapLinearSegment64", KernelBinding::Avx2AtLevel8Up,
                      &lh::simd::baseline::ShapeLinearMapDouble, &lh::simd::avx2::ShapeLinearMapDouble> {};
inline constexpr KernelCaller<125> ShapeLinearMapDouble;
template <>
struct KernelSlot<126>
    : KernelSlotEntry<"ShapeQuadraticGenerateDouble", "FillQuadraticSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeQuadraticGenerateDouble, &lh::simd::avx2::ShapeQuadraticGenerateDouble,
                      &lh::simd::avx512::ShapeQuadraticGenerateDouble> {};
inline constexpr KernelCaller<126> ShapeQuadraticGenerateDouble;
template <>
struct KernelSlot<127>
    : KernelSlotEntry<"ShapeQuadraticMapDouble", "MapQuadraticSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeQuadraticMapDouble, &lh::simd::avx2::ShapeQuadraticMapDouble,
                      &lh::simd::avx512::ShapeQuadraticMapDouble> {};
inline constexpr KernelCaller<127> ShapeQuadraticMapDouble;
// The int32_t flag in the middle of the Bezier record is followed by a double, which on x86-64
// leaves four bytes of padding: the flag lies at byte 24 and c at 32. Two records with equal
// fields can thus differ in memory, so compare them field by field and not with memcmp.
template <>
struct KernelSlot<128>
    : KernelSlotEntry<"ShapeQuadraticBezierGenerateDouble", "FillBezierSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeQuadraticBezierGenerateDouble,
                      &lh::simd::avx2::ShapeQuadraticBezierGenerateDouble,
                      &lh::simd::avx512::ShapeQuadraticBezierGenerateDouble> {};
inline constexpr KernelCaller<128> ShapeQuadraticBezierGenerateDouble;
template <>
struct KernelSlot<129> : KernelSlotEntry<"ShapeQuadraticBezierMapDouble", "MapBezierSegment64", KernelBinding::ByLevel,
                                         &lh::simd::baseline::ShapeQuadraticBezierMapDouble,
                                         &lh::simd::avx2::ShapeQuadraticBezierMapDouble,
                                         &lh::simd::avx512::ShapeQuadraticBezierMapDouble> {};
inline constexpr KernelCaller<129> ShapeQuadraticBezierMapDouble;
template <>
struct KernelSlot<130>
    : KernelSlotEntry<"ShapeCubicGenerateDouble", "FillCubicSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeCubicGenerateDouble, &lh::simd::avx2::ShapeCubicGenerateDouble,
                      &lh::simd::avx512::ShapeCubicGenerateDouble> {};
inline constexpr KernelCaller<130> ShapeCubicGenerateDouble;
template <>
struct KernelSlot<131> : KernelSlotEntry<"ShapeCubicMapDouble", "MapCubicSegment64", KernelBinding::ByLevel,
                                         &lh::simd::baseline::ShapeCubicMapDouble, &lh::simd::avx2::ShapeCubicMapDouble,
                                         &lh::simd::avx512::ShapeCubicMapDouble> {};
inline constexpr KernelCaller<131> ShapeCubicMapDouble;
template <>
struct KernelSlot<132>
    : KernelSlotEntry<"ShapeQuarticGenerateDouble", "FillQuarticSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeQuarticGenerateDouble, &lh::simd::avx2::ShapeQuarticGenerateDouble,
                      &lh::simd::avx512::ShapeQuarticGenerateDouble> {};
inline constexpr KernelCaller<132> ShapeQuarticGenerateDouble;
template <>
struct KernelSlot<133>
    : KernelSlotEntry<"ShapeQuarticMapDouble", "MapQuarticSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeQuarticMapDouble, &lh::simd::avx2::ShapeQuarticMapDouble,
                      &lh::simd::avx512::ShapeQuarticMapDouble> {};
inline constexpr KernelCaller<133> ShapeQuarticMapDouble;
// For x at or above split only piece b counts, so coefficients in piece a that would be huge out
// there do no harm to the value. A NaN position is not at or above any split, and whichever piece
// is taken, the result is NaN.
template <>
struct KernelSlot<134>
    : KernelSlotEntry<"ShapeQuarticPairMapDouble", "MapDoubleQuarticSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeQuarticPairMapDouble, &lh::simd::avx2::ShapeQuarticPairMapDouble,
                      &lh::simd::avx512::ShapeQuarticPairMapDouble> {};
inline constexpr KernelCaller<134> ShapeQuarticPairMapDouble;
// The sample type is the wrapper's second template argument and must agree with the map kernel
// beside it. Slot 101 says float with ShapePowerMapFloat; this line says double with
// ShapePowerMapDouble. The record type, the first argument, is the same in both.
template <>
struct KernelSlot<135>
    : KernelSlotEntry<"ShapePowerGenerateDouble", "FillPowerSegment64", KernelBinding::ByLevel,
                      &ShapeGenerateByMapping<YShapePower, double, &lh::simd::baseline::ShapePowerMapDouble>,
                      &ShapeGenerateByMapping<YShapePower, double, &lh::simd::avx2::ShapePowerMapDouble>,
                      &ShapeGenerateByMapping<YShapePower, double, &lh::simd::avx512::ShapePowerMapDouble>> {};
inline constexpr KernelCaller<135> ShapePowerGenerateDouble;
template <>
struct KernelSlot<136> : KernelSlotEntry<"ShapePowerMapDouble", "MapPowerSegment64", KernelBinding::ByLevel,
                                         &lh::simd::baseline::ShapePowerMapDouble, &lh::simd::avx2::ShapePowerMapDouble,
                                         &lh::simd::avx512::ShapePowerMapDouble> {};
inline constexpr KernelCaller<136> ShapePowerMapDouble;
template <>
struct KernelSlot<137>
    : KernelSlotEntry<"ShapePowerPairMapDouble", "MapDoublePowerSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapePowerPairMapDouble, &lh::simd::avx2::ShapePowerPairMapDouble,
                      &lh::simd::avx512::ShapePowerPairMapDouble> {};
inline constexpr KernelCaller<137> ShapePowerPairMapDouble;
// The rate fixes how wide a step is along x: the phase grows by 1 over a distance of 1 / rate, so
// a rate of 4 gives steps 0.25 wide. At a step's very edge the result hangs on the last bit of the
// phase, and a float and a double run may change step one sample apart.
template <>
struct KernelSlot<138>
    : KernelSlotEntry<"ShapeStairsGenerateDouble", "FillStairsSegment64", KernelBinding::ByLevel,
                      &ShapeGenerateByMapping<YShapeStairs, double, &lh::simd::baseline::ShapeStairsMapDouble>,
                      &ShapeGenerateByMapping<YShapeStairs, double, &lh::simd::avx2::ShapeStairsMapDouble>,
                      &ShapeGenerateByMapping<YShapeStairs, double, &lh::simd::avx512::ShapeStairsMapDouble>> {};
inline constexpr KernelCaller<138> ShapeStairsGenerateDouble;
template <>
struct KernelSlot<139>
    : KernelSlotEntry<"ShapeStairsMapDouble", "MapStairsSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeStairsMapDouble, &lh::simd::avx2::ShapeStairsMapDouble,
                      &lh::simd::avx512::ShapeStairsMapDouble> {};
inline constexpr KernelCaller<139> ShapeStairsMapDouble;
template <>
struct KernelSlot<140>
    : KernelSlotEntry<"ShapePulsesGenerateDouble", "FillPulsesSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapePulsesGenerateDouble, &lh::simd::avx2::ShapePulsesGenerateDouble,
                      &lh::simd::avx512::ShapePulsesGenerateDouble> {};
inline constexpr KernelCaller<140> ShapePulsesGenerateDouble;
template <>
struct KernelSlot<141>
    : KernelSlotEntry<"ShapePulsesMapDouble", "MapPulsesSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapePulsesMapDouble, &lh::simd::avx2::ShapePulsesMapDouble,
                      &lh::simd::avx512::ShapePulsesMapDouble> {};
inline constexpr KernelCaller<141> ShapePulsesMapDouble;
template <>
struct KernelSlot<142>
    : KernelSlotEntry<"ShapeSawGenerateDouble", "FillSawSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeSawGenerateDouble, &lh::simd::avx2::ShapeSawGenerateDouble,
                      &lh::simd::avx512::ShapeSawGenerateDouble> {};
inline constexpr KernelCaller<142> ShapeSawGenerateDouble;
template <>
struct KernelSlot<143> : KernelSlotEntry<"ShapeSawMapDouble", "MapSawSegment64", KernelBinding::ByLevel,
                                         &lh::simd::baseline::ShapeSawMapDouble, &lh::simd::avx2::ShapeSawMapDouble,
                                         &lh::simd::avx512::ShapeSawMapDouble> {};
inline constexpr KernelCaller<143> ShapeSawMapDouble;
template <>
struct KernelSlot<144>
    : KernelSlotEntry<"ShapeTriangleGenerateDouble", "FillTriangleSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeTriangleGenerateDouble, &lh::simd::avx2::ShapeTriangleGenerateDouble,
                      &lh::simd::avx512::ShapeTriangleGenerateDouble> {};
inline constexpr KernelCaller<144> ShapeTriangleGenerateDouble;
template <>
struct KernelSlot<145>
    : KernelSlotEntry<"ShapeTriangleMapDouble", "MapTriangleSegment64", KernelBinding::ByLevel,
                      &lh::simd::baseline::ShapeTriangleMapDouble, &lh::simd::avx2::ShapeTriangleMapDouble,
                      &lh::simd::avx512::ShapeTriangleMapDouble> {};
inline constexpr KernelCaller<145> ShapeTriangleMapDouble;
template <>
struct KernelSlot<146>
    : KernelSlotEntry<"ShapeSineGenerateDouble", "FillSineSegment64", KernelBinding::ByLevel,
                      &ShapeGenerateByMapping<YShapeSine, double, &lh::simd::baseline::ShapeSineMapDouble>,
                      &ShapeGenerateByMapping<YShapeSine, double, &lh::simd::avx2::ShapeSineMapDouble>,
                      &ShapeGenerateByMapping<YShapeSine, double, &lh::simd::avx512::ShapeSineMapDouble>> {};
inline constexpr KernelCaller<146> ShapeSineGenerateDouble;
template <>
struct KernelSlot<147> : KernelSlotEntry<"ShapeSineMapDouble", "MapSineSegment64", KernelBinding::ByLevel,
                                         &lh::simd::baseline::ShapeSineMapDouble, &lh::simd::avx2::ShapeSineMapDouble,
                                         &lh::simd::avx512::ShapeSineMapDouble> {};
inline constexpr KernelCaller<147> ShapeSineMapDouble;
// One build serves all levels here. SingleBuild keeps ChooseKernelBuild at the baseline whatever
// the level, so forcing a level only sends the next call through the dispatcher once more, and
// after it BoundKernelBuild gives 0. A wide build written into this line would not be used until
// the binding changes too.
template <>
struct KernelSlot<148>
    : KernelSlotEntry<"VecRampInt64", "FixedPointRamp", KernelBinding::SingleBuild, &lh::simd::baseline::VecRampInt64> {
};
inline constexpr KernelCaller<148> VecRampInt64;
template <>
struct KernelSlot<149> : KernelSlotEntry<"VecReadTableCubic", "CubicTableRead", KernelBinding::ByLevel,
                                         &lh::simd::baseline::VecReadTableCubic, &lh::simd::avx2::VecReadTableCubic,
                                         &lh::simd::avx512::VecReadTableCubic> {};
inline constexpr KernelCaller<149> VecReadTableCubic;
// All three builds stand here, so what a level 9 machine computes comes from a different function
// than at level 8. The promise of equal bits that some later lines make is not made here, and
// callers should not count on it when they compare results from two machines.
template <>
struct KernelSlot<150>
    : KernelSlotEntry<"VecSpectralTilt", "SpectralTilt", KernelBinding::ByLevel, &lh::simd::baseline::VecSpectralTilt,
                      &lh::simd::avx2::VecSpectralTilt, &lh::simd::avx512::VecSpectralTilt> {};
inline constexpr KernelCaller<150> VecSpectralTilt;
// This is the one slot that goes back to the baseline above level 8: at level 7 it binds baseline,
// at 8 AVX2 and at 9 baseline again. It is not the fallback for a missing AVX-512 build, which
// would give AVX2 at 9; the binding asks for the baseline there, whatever builds the line holds.
template <>
struct KernelSlot<151> : KernelSlotEntry<"ScrambleBytes", "ScrambleBytes", KernelBinding::Avx2AtLevel8Only,
                                         &lh::simd::baseline::ScrambleBytes, &lh::simd::avx2::ScrambleBytes> {};
inline constexpr KernelCaller<151> ScrambleBytes;
// What this kernel hands back is kept by its caller, so rebinding the slot has no effect on a
// selection already made. A test that forces a level has to have the waveshaper configured again
// afterwards, or it goes on running the kernel of the earlier level.
template <>
struct KernelSlot<152>
    : KernelSlotEntry<"SelectSaturationKernel", "SaturationKernelSelector", KernelBinding::ByLevel,
                      &lh::simd::baseline::SelectSaturationKernel, &lh::simd::avx2::SelectSaturationKernel,
                      &lh::simd::avx512::SelectSaturationKernel> {};
inline constexpr KernelCaller<152> SelectSaturationKernel;
// The wide columns hold the template BiquadRunWide with a step function from the AVX2 or AVX-512
// unit as its argument. The wrapper itself is instantiated here, in code compiled for the
// baseline; only the step function is compiled for the wider set. Wide intrinsics therefore belong
// in the step function and not in the wrapper.
template <>
struct KernelSlot<153>
    : KernelSlotEntry<"BiquadRunDouble", "BiquadF64", KernelBinding::ByLevel, &lh::simd::baseline::BiquadRunDouble,
                      &BiquadRunWide<double, &lh::simd::avx2::BiquadBlockStepsDouble>,
                      &BiquadRunWide<double, &lh::simd::avx512::BiquadBlockStepsDouble>> {};
inline constexpr KernelCaller<153> BiquadRunDouble;
// Only the baseline column differs from slot 153. Both wide columns name exactly the same
// instantiations, so from level 8 up the two slots lead to one function. Callers must still meet
// whatever the baseline build expects of its buffers, since a run on a wide machine would not show
// a breach.
template <>
struct KernelSlot<154> : KernelSlotEntry<"BiquadRunDoubleAligned", "BiquadF64Scratch", KernelBinding::ByLevel,
                                         &lh::simd::baseline::BiquadRunDoubleAligned,
                                         &BiquadRunWide<double, &lh::simd::avx2::BiquadBlockStepsDouble>,
                                         &BiquadRunWide<double, &lh::simd::avx512::BiquadBlockStepsDouble>> {};
inline constexpr KernelCaller<154> BiquadRunDoubleAligned;
// The wrapper's sample type is float and its step function is the Float one; the two arguments
// have to change together. At level 9 the AVX-512 steps run, unlike in the cascades further down,
// which stay with AVX2 on such a machine.
template <>
struct KernelSlot<155>
    : KernelSlotEntry<"BiquadRunFloat", "BiquadF32", KernelBinding::ByLevel, &lh::simd::baseline::BiquadRunFloat,
                      &BiquadRunWide<float, &lh::simd::avx2::BiquadBlockStepsFloat>,
                      &BiquadRunWide<float, &lh::simd::avx512::BiquadBlockStepsFloat>> {};
inline constexpr KernelCaller<155> BiquadRunFloat;
// The saturated run has complete kernels in all three units and does not use the BiquadRunWide
// wrapper. A change made in the wrapper for slots 153 to 155 does not reach it, so a rule that
// should hold for both has to be put into these builds as well.
template <>
struct KernelSlot<156>
    : KernelSlotEntry<"BiquadRunFloatSaturated", "BiquadSaturateF32", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadRunFloatSaturated, &lh::simd::avx2::BiquadRunFloatSaturated,
                      &lh::simd::avx512::BiquadRunFloatSaturated> {};
inline constexpr KernelCaller<156> BiquadRunFloatSaturated;
template <>
struct KernelSlot<157>
    : KernelSlotEntry<"OnePoleRunFloat", "OnePoleF32", KernelBinding::ByLevel, &lh::simd::baseline::OnePoleRunFloat,
                      &lh::simd::avx2::OnePoleRunFloat, &lh::simd::avx512::OnePoleRunFloat> {};
inline constexpr KernelCaller<157> OnePoleRunFloat;
// FourthOrderRunWide takes only a step function, without a sample type, since this slot exists in
// one precision alone. Its steps come from FourthOrderBlockSteps, not from the biquad's block
// steps, so the two step functions can be changed independently.
template <>
struct KernelSlot<158> : KernelSlotEntry<"FourthOrderRunInPlace", "BiquadPairF64Scratch", KernelBinding::ByLevel,
                                         &lh::simd::baseline::FourthOrderRunInPlace,
                                         &FourthOrderRunWide<&lh::simd::avx2::FourthOrderBlockSteps>,
                                         &FourthOrderRunWide<&lh::simd::avx512::FourthOrderBlockSteps>> {};
inline constexpr KernelCaller<158> FourthOrderRunInPlace;
template <>
struct KernelSlot<159>
    : KernelSlotEntry<"BiquadMakePair", "BuildBiquadPair", KernelBinding::ByLevel, &lh::simd::baseline::BiquadMakePair,
                      &lh::simd::avx2::BiquadMakePair, &lh::simd::avx512::BiquadMakePair> {};
inline constexpr KernelCaller<159> BiquadMakePair;
// At level 9 this slot stays with its AVX2 build, while slot 161, its fourth-order neighbour, goes
// on to AVX-512. Reading one of the two lines as a model for the other would therefore give the
// wrong binding.
template <>
struct KernelSlot<160>
    : KernelSlotEntry<"BiquadMakeBlockCoefficients", "BuildBiquadBlockTable", KernelBinding::Avx2AtLevel8Up,
                      &lh::simd::baseline::BiquadMakeBlockCoefficients, &lh::simd::avx2::BiquadMakeBlockCoefficients> {
};
inline constexpr KernelCaller<160> BiquadMakeBlockCoefficients;
// The table built here and the run in slot 158 are bound separately, each on its first call. Both
// use ByLevel with three builds, so they arrive at the same column for a given level; a binding
// changed on only one of the two would pair one build's table with another build's run.
template <>
struct KernelSlot<161> : KernelSlotEntry<"FourthOrderMakeBlockCoefficients", "BuildBiquadPairBlockTable",
                                         KernelBinding::ByLevel, &lh::simd::baseline::FourthOrderMakeBlockCoefficients,
                                         &lh::simd::avx2::FourthOrderMakeBlockCoefficients,
                                         &lh::simd::avx512::FourthOrderMakeBlockCoefficients> {};
inline constexpr KernelCaller<161> FourthOrderMakeBlockCoefficients;
// The cascades (162 to 165, and 167) bind the AVX2 wavefront and short form at
// level 9 too: the wavefront's AVX-512 build measured about a fifth slower on
// a Xeon with AVX-512.
template <>
struct KernelSlot<162>
    : KernelSlotEntry<
          "BiquadCascadeFloat", "BiquadCascadeF32", KernelBinding::ByLevel, &lh::simd::baseline::BiquadCascadeFloat,
          &BiquadCascadeFloatWavefront<&lh::simd::avx2::BiquadWavefrontRun, &lh::simd::avx2::BiquadShortCascadeFloat>,
          &BiquadCascadeFloatWavefront<&lh::simd::avx2::BiquadWavefrontRun, &lh::simd::avx2::BiquadShortCascadeFloat>> {
};
// At level 9 the dispatcher picks the AVX-512 column, but that holds the same address as the AVX2
// one. BoundKernelBuild compares from column 0 upwards and stops at the first match, so it reports
// 1 and not 2. A test that expects 2 from each ByLevel slot at level 9 would fail on the cascades.
inline constexpr KernelCaller<162> BiquadCascadeFloat;
// The Indirect form has a wrapper of its own, but the two functions inside it, the wavefront and
// the short form, are those of slot 162. A fix to the arithmetic goes into those shared functions;
// a change in how the sections are found goes into the wrapper.
template <>
struct KernelSlot<163>
    : KernelSlotEntry<"BiquadCascadeFloatIndirect", "BiquadCascadeListF32", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadCascadeFloatIndirect,
                      &BiquadCascadeFloatIndirectWavefront<&lh::simd::avx2::BiquadWavefrontRun,
                                                           &lh::simd::avx2::BiquadShortCascadeFloat>,
                      &BiquadCascadeFloatIndirectWavefront<&lh::simd::avx2::BiquadWavefrontRun,
                                                           &lh::simd::avx2::BiquadShortCascadeFloat>> {};
inline constexpr KernelCaller<163> BiquadCascadeFloatIndirect;
// The wavefront function is the very one the float cascades use; only the short form is specific
// to doubles. BiquadWavefrontRun therefore serves slots 162 to 165 and 167 together, and a change
// to it has to be tested in both precisions.
template <>
struct KernelSlot<164>
    : KernelSlotEntry<
          "BiquadCascadeDouble", "BiquadCascadeF64", KernelBinding::ByLevel, &lh::simd::baseline::BiquadCascadeDouble,
          &BiquadCascadeDoubleWavefront<&lh::simd::avx2::BiquadWavefrontRun, &lh::simd::avx2::BiquadShortCascadeDouble>,
          &BiquadCascadeDoubleWavefront<&lh::simd::avx2::BiquadWavefrontRun,
                                        &lh::simd::avx2::BiquadShortCascadeDouble>> {};
inline constexpr KernelCaller<164> BiquadCascadeDouble;
// This combines the two variations above: the Indirect wrapper of slot 163 with the double short
// form of slot 164. The wrapper names a type in its own name, so the float short form must not be
// passed to it in place of the double one.
template <>
struct KernelSlot<165>
    : KernelSlotEntry<"BiquadCascadeDoubleIndirect", "BiquadCascadeListF64", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadCascadeDoubleIndirect,
                      &BiquadCascadeDoubleIndirectWavefront<&lh::simd::avx2::BiquadWavefrontRun,
                                                            &lh::simd::avx2::BiquadShortCascadeDouble>,
                      &BiquadCascadeDoubleIndirectWavefront<&lh::simd::avx2::BiquadWavefrontRun,
                                                            &lh::simd::avx2::BiquadShortCascadeDouble>> {};
// The two wide columns of a cascade should go on naming the same instantiation. If the AVX-512
// column alone were given another wavefront, level 8 and level 9 machines would no longer run the
// same function, and slot 181, which promises the cascades' results, would have to follow.
inline constexpr KernelCaller<165> BiquadCascadeDoubleIndirect;
// Slots from 166 on hold kernels of this system that the numbered list does
// not name; they go by their own name there too.
template <>
struct KernelSlot<166> : KernelSlotEntry<"SpectrumProductSum", "SpectrumProductSum", KernelBinding::Avx2AtLevel8Up,
                                         &lh::simd::baseline::SpectrumProductSum, &lh::simd::avx2::SpectrumProductSum> {
};
// At level 9 this reports build 1, since ChooseKernelBuild goes straight to AVX2 for this binding.
// With a null third address BoundKernelBuild cannot take the slot for an AVX-512 one either: the
// pointer it compares with is never null.
inline constexpr KernelCaller<166> SpectrumProductSum;

// The stereo form uses the float cascades' wavefront and short form inside its own wrapper. Its
// number lies outside 162 to 165 because it was given a place among the later slots, so a change
// that goes through the cascades by their number range has to include it separately.
template <>
struct KernelSlot<167> : KernelSlotEntry<"BiquadCascadeFloatStereo", "BiquadCascadeStereoF32", KernelBinding::ByLevel,
                                         &lh::simd::baseline::BiquadCascadeFloatStereo,
                                         &BiquadCascadeFloatStereoWavefront<&lh::simd::avx2::BiquadWavefrontRun,
                                                                            &lh::simd::avx2::BiquadShortCascadeFloat>,
                                         &BiquadCascadeFloatStereoWavefront<&lh::simd::avx2::BiquadWavefrontRun,
                                                                            &lh::simd::avx2::BiquadShortCascadeFloat>> {
};
inline constexpr KernelCaller<167> BiquadCascadeFloatStereo;

// Slots 184 and 185 promise the values of this kernel and of VecLog at the same level. All four
// lines are ByLevel with three builds, which is what makes the same level mean the same column; a
// change of the method in one build of VecExp has to be carried over to the fused kernel of that
// build.
template <>
struct KernelSlot<168> : KernelSlotEntry<"VecExp", "VecExp", KernelBinding::ByLevel, &lh::simd::baseline::VecExp,
                                         &lh::simd::avx2::VecExp, &lh::simd::avx512::VecExp> {};
inline constexpr KernelCaller<168> VecExp;

// The logarithm and the exponential are bound separately, so the first call of one does not bind
// the other. They still come from the same build, because both read the same level and have a
// function in each column, and a value taken through both stays within one build's approximations.
template <>
struct KernelSlot<169> : KernelSlotEntry<"VecLog", "VecLog", KernelBinding::ByLevel, &lh::simd::baseline::VecLog,
                                         &lh::simd::avx2::VecLog, &lh::simd::avx512::VecLog> {};
inline constexpr KernelCaller<169> VecLog;

template <>
struct KernelSlot<170>
    : KernelSlotEntry<"VecDivide", "VecDivide", KernelBinding::ByLevel, &lh::simd::baseline::VecDivide,
                      &lh::simd::avx2::VecDivide, &lh::simd::avx512::VecDivide> {};
inline constexpr KernelCaller<170> VecDivide;

// A cross-fade of two whole arrays is the two-gain mix under the name the
// signal generator's renderer calls it by.
template <>
struct KernelSlot<171>
    : KernelSlotEntry<"VecCrossfade", "VecCrossfade", KernelBinding::ByLevel, &lh::simd::baseline::VecMix2,
                      &lh::simd::avx2::VecMix2, &lh::simd::avx512::VecMix2> {};
// The arguments are those of VecMix2, in its order, since no wrapper stands between. The separate
// slot gives this use a name of its own and lets it be pointed at another kernel later without
// touching the callers of slot 56.
inline constexpr KernelCaller<171> VecCrossfade;

// A machine at level 9 runs AVX2 here but AVX-512 in slot 175, the logarithmic counterpart. The
// two are thus different builds on such a machine, and taking the logarithm of these magnitudes
// need not give the bits that slot 175 gives.
template <>
struct KernelSlot<172> : KernelSlotEntry<"SpectrumMagnitudes", "SpectrumMagnitudes", KernelBinding::Avx2AtLevel8Up,
                                         &lh::simd::baseline::SpectrumMagnitudes, &lh::simd::avx2::SpectrumMagnitudes> {
};
inline constexpr KernelCaller<172> SpectrumMagnitudes;

// A gain ramp over a stereo pair in one pass: the ramp is formed once for
// both channels.
template <>
struct KernelSlot<173> : KernelSlotEntry<"VecMultiplyRampPair", "MultiplyPairByRamp", KernelBinding::ByLevel,
                                         &lh::simd::baseline::VecMultiplyRampPair, &lh::simd::avx2::VecMultiplyRampPair,
                                         &lh::simd::avx512::VecMultiplyRampPair> {};
// Slots 186 and 187 split this kernel's work for callers that already know their case: a held gain
// goes to 186 and a moving one to 187. This slot remains the one for callers that have not sorted
// the cases out beforehand.
inline constexpr KernelCaller<173> VecMultiplyRampPair;

// The values a delay line taking a history over from a line of another
// length reads first; every build gives the baseline's bits.
template <>
struct KernelSlot<174> : KernelSlotEntry<"StretchHistoryRun", "StretchHistoryRun", KernelBinding::ByLevel,
                                         &lh::simd::baseline::StretchHistoryRun, &lh::simd::avx2::StretchHistoryRun,
                                         &lh::simd::avx512::StretchHistoryRun> {};
// Equal bits hold only if no build fuses a multiply and an add that another rounds separately: a
// fused step rounds once, two steps round twice, and the last bit can differ. A faster wide build
// has to be checked bit for bit against the baseline, not with a tolerance.
inline constexpr KernelCaller<174> StretchHistoryRun;

// A spectrum's bins as floored logarithmic levels in one pass: the squared
// magnitude's logarithm, halved, so no square root is drawn.
template <>
struct KernelSlot<175>
    : KernelSlotEntry<"SpectrumLogMagnitudes", "SpectrumLogMagnitudes", KernelBinding::ByLevel,
                      &lh::simd::baseline::SpectrumLogMagnitudes, &lh::simd::avx2::SpectrumLogMagnitudes,
                      &lh::simd::avx512::SpectrumLogMagnitudes> {};
// Halving the logarithm replaces the root because log sqrt(x) is half of log x, in any base. For a
// bin of 3 and 4 the squared magnitude is 25, and half of ln 25 = 3.219 is 1.609, which is ln 5.
// The floor matters for an empty bin, whose squared magnitude of 0 has no finite logarithm.
inline constexpr KernelCaller<175> SpectrumLogMagnitudes;

// The dynamic equaliser's gain sections on a stereo pair, coefficients
// changing every sample: from coefficient rows, and a peaking section that
// makes its own.
template <>
struct KernelSlot<176> : KernelSlotEntry<"VaryingSectionPair", "VaryingSectionPair", KernelBinding::ByLevel,
                                         &lh::simd::baseline::VaryingSectionPair, &lh::simd::avx2::VaryingSectionPair,
                                         &lh::simd::avx512::VaryingSectionPair> {};
// The AVX-512 column is filled, so level 9 does not fall back to AVX2 here. That build is the same
// body compiled again, and its gain lies in the larger number of registers and not in wider
// vectors; a change to the shared body changes all three builds.
inline constexpr KernelCaller<176> VaryingSectionPair;

// This section makes its own coefficients, where slot 176 reads them from rows. The caller
// therefore has no coefficient rows to prepare for it, and the two kernels take different inputs:
// one cannot be put in the other's place by changing the slot number alone.
template <>
struct KernelSlot<177> : KernelSlotEntry<"PeakSectionPair", "PeakSectionPair", KernelBinding::ByLevel,
                                         &lh::simd::baseline::PeakSectionPair, &lh::simd::avx2::PeakSectionPair,
                                         &lh::simd::avx512::PeakSectionPair> {};
inline constexpr KernelCaller<177> PeakSectionPair;

// A detector's section list on a stereo pair, its two outputs' squares summed.
template <>
struct KernelSlot<178> : KernelSlotEntry<"DetectorPairPower", "DetectorPairPower", KernelBinding::ByLevel,
                                         &lh::simd::baseline::DetectorPairPower, &lh::simd::avx2::DetectorPairPower,
                                         &lh::simd::avx512::DetectorPairPower> {};
// The result is a power and not a level: outputs of 0.3 and 0.4 give 0.09 + 0.16 = 0.25, whose
// root is 0.5. Thresholds compared with it have to be squared as well, and opposite signs in the
// two channels do not cancel, as they would in a plain sum.
inline constexpr KernelCaller<178> DetectorPairPower;

// A level detector's linear rise and logarithmic fall over a run of fixed
// coefficients.
template <>
struct KernelSlot<179>
    : KernelSlotEntry<"LinearRiseLogFallRun", "LinearRiseLogFallRun", KernelBinding::Avx2AtLevel8Up,
                      &lh::simd::baseline::LinearRiseLogFallRun, &lh::simd::avx2::LinearRiseLogFallRun> {};
// Level 8 and level 9 machines run the same function here, so a detector's movement does not
// change between them. The logarithms around it are a different matter: slots 184 and 185 do go on
// to AVX-512 at level 9.
inline constexpr KernelCaller<179> LinearRiseLogFallRun;

// Sections side by side in vector lanes, each over its own buffer; every
// build gives the baseline's bits, so a reverb network sounds the same on
// every machine.
template <>
struct KernelSlot<180> : KernelSlotEntry<"BiquadRunFloatLanes", "BiquadRunFloatLanes", KernelBinding::ByLevel,
                                         &lh::simd::baseline::BiquadRunFloatLanes, &lh::simd::avx2::BiquadRunFloatLanes,
                                         &lh::simd::avx512::BiquadRunFloatLanes> {};
// Lanes hold independent sections, so the order of the lanes does not affect a section's result,
// and the number a build handles at once may differ as long as each lane's arithmetic stays the
// same. That is why the arithmetic of a step must not be regrouped in one build alone.
inline constexpr KernelCaller<180> BiquadRunFloatLanes;

// A cascade kept in lane layout by its caller, one or two channels: the
// same results as the plain cascades above at every level, without laying
// out the sections and histories on every call.
template <>
struct KernelSlot<181> : KernelSlotEntry<"BiquadLaneCascadeFloat", "BiquadLaneCascadeFloat", KernelBinding::ByLevel,
                                         &lh::simd::baseline::BiquadLaneCascadeFloat,
                                         &BiquadLaneCascadeFloatWavefront<&lh::simd::avx2::BiquadWavefrontLanesFloat,
                                                                          &lh::simd::avx2::BiquadShortCascadeFloat>,
                                         &BiquadLaneCascadeFloatWavefront<&lh::simd::avx2::BiquadWavefrontLanesFloat,
                                                                          &lh::simd::avx2::BiquadShortCascadeFloat>> {};
// Matching the plain cascades rests on this line naming the AVX2 functions in both wide columns,
// just as slot 162 does. The short form is even the same function; the wavefront is
// BiquadWavefrontLanesFloat and has to be kept in step with BiquadWavefrontRun by hand.
inline constexpr KernelCaller<181> BiquadLaneCascadeFloat;

// Two sections in a row in each lane, in one pass, rounded between them
// as the first section's own buffer would hold them.
template <>
struct KernelSlot<182>
    : KernelSlotEntry<"BiquadRunFloatLanesTwice", "BiquadRunFloatLanesTwice", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadRunFloatLanesTwice, &lh::simd::avx2::BiquadRunFloatLanesTwice,
                      &lh::simd::avx512::BiquadRunFloatLanesTwice> {};
inline constexpr KernelCaller<182> BiquadRunFloatLanesTwice;

// Channels through sections in a row, in place: the bits of BiquadRunFloat
// (same level) section after section, with the recursions side by side.
template <>
struct KernelSlot<183> : KernelSlotEntry<"BiquadRunFloatChain", "BiquadRunFloatChain", KernelBinding::ByLevel,
                                         &lh::simd::baseline::BiquadRunFloatChain, &lh::simd::avx2::BiquadRunFloatChain,
                                         &lh::simd::avx512::BiquadRunFloatChain> {};
// The promise is made column by column: the AVX2 chain has to match what slot 155 runs at level 8,
// and the AVX-512 chain what it runs at level 9. Across levels the bits may differ. Binding one of
// the two slots differently would break the match even with no kernel changed.
inline constexpr KernelCaller<183> BiquadRunFloatChain;

// A level detector's logarithms of a chunk, and its fallen levels taken
// back from theirs: VecLog and VecExp of the same level fused with the
// steps around them, so the same values.
template <>
struct KernelSlot<184> : KernelSlotEntry<"OffsetLevelLogs", "OffsetLevelLogs", KernelBinding::ByLevel,
                                         &lh::simd::baseline::OffsetLevelLogs, &lh::simd::avx2::OffsetLevelLogs,
                                         &lh::simd::avx512::OffsetLevelLogs> {};
// Fusing saves a pass over the chunk and must not change a value, so this kernel repeats the
// arithmetic of VecLog in its own build. If the approximation in VecLog is changed, this one has
// to change too, or a detector's levels would depend on which of the two paths computed them.
inline constexpr KernelCaller<184> OffsetLevelLogs;

template <>
struct KernelSlot<185> : KernelSlotEntry<"TakeFallenLevels", "TakeFallenLevels", KernelBinding::ByLevel,
                                         &lh::simd::baseline::TakeFallenLevels, &lh::simd::avx2::TakeFallenLevels,
                                         &lh::simd::avx512::TakeFallenLevels> {};
// This is the way back from the logarithms of slot 184 to levels. The two slots are bound
// separately, but both have all three builds under ByLevel, so a chunk goes out and comes back
// through the same instruction set.
inline constexpr KernelCaller<185> TakeFallenLevels;

// A held gain on a stereo pair (VecMultiplyRampPair's step of 0, both
// channels there), for callers that know as much before the call: the
// module road's steady blocks.
template <>
struct KernelSlot<186> : KernelSlotEntry<"VecMultiplyPair", "MultiplyPairByGain", KernelBinding::ByLevel,
                                         &lh::simd::baseline::VecMultiplyPair, &lh::simd::avx2::VecMultiplyPair,
                                         &lh::simd::avx512::VecMultiplyPair> {};
// The caller has to be sure that the gain does not move over the block and that both channels are
// present. A gain that does move, sent here by mistake, would be applied as one step at the
// block's edge, and a step in gain can be heard as a click.
inline constexpr KernelCaller<186> VecMultiplyPair;

// Its ramp on such a pair: a moved gain's block there.
template <>
struct KernelSlot<187> : KernelSlotEntry<"VecMultiplyPairRamp", "MultiplyPairByGainRamp", KernelBinding::ByLevel,
                                         &lh::simd::baseline::VecMultiplyPairRamp, &lh::simd::avx2::VecMultiplyPairRamp,
                                         &lh::simd::avx512::VecMultiplyPairRamp> {};
// A block belongs here as soon as the gain at its end differs from the one at its start. For the
// same pair and the same ramp the result should agree with slot 173's, whose general case this
// kernel covers with less to decide.
inline constexpr KernelCaller<187> VecMultiplyPairRamp;

// A sliding maximum's tails at the end of its cycle: the scan back over
// the cycle, a vector a step.
template <>
struct KernelSlot<188>
    : KernelSlotEntry<"HoldTailMaxima", "HoldTailMaxima", KernelBinding::ByLevel, &lh::simd::baseline::HoldTailMaxima,
                      &lh::simd::avx2::HoldTailMaxima, &lh::simd::avx512::HoldTailMaxima> {};
// The tail at a position is the largest value from there to the cycle's end: 3, 1, 4, 2 has the
// tails 4, 4, 4, 2. Going backwards, each one needs only the value at its place and the tail after
// it, while a forward scan would have to look ahead again at every position.
inline constexpr KernelCaller<188> HoldTailMaxima;

// A moved gain's whole block on a stereo pair. Its caller keeps the bound
// build (BoundKernel) from its set-up and calls that: the block is then one
// call, with nothing of the kernel's work in the caller's own code.
constexpr int kMovePairDecibelGainSlot = 189;
// This is the one slot with no KernelCaller constant below it. It is reached through
// BoundKernel<kMovePairDecibelGainSlot>(), which binds the slot if that has not happened yet and
// returns the build's address, so a kept pointer never leads back into the dispatcher. The number
// has a name because callers must write it themselves.
template <>
struct KernelSlot<kMovePairDecibelGainSlot>
    : KernelSlotEntry<"MovePairDecibelGain", "MovePairDecibelGain", KernelBinding::ByLevel,
                      &lh::simd::baseline::MovePairDecibelGain, &lh::simd::avx2::MovePairDecibelGain,
                      &lh::simd::avx512::MovePairDecibelGain> {};

// The weights of a smooth fade's fading stretch, each within a few units
// in the last place of a double of the exact cubic in every build.
template <>
struct KernelSlot<190>
    : KernelSlotEntry<"FadeWeights", "FadeWeights", KernelBinding::ByLevel, &lh::simd::baseline::FadeWeights,
                      &lh::simd::avx2::FadeWeights, &lh::simd::avx512::FadeWeights> {};
// The builds agree only to within a few last places of a double, so their bits may differ from
// machine to machine. Once narrowed to float most weights will coincide, but not necessarily all,
// since two doubles on either side of a rounding boundary go to different floats.
inline constexpr KernelCaller<190> FadeWeights;

// A channel times a run of weights, or that added to the output; every
// build gives the baseline's bits.
template <>
struct KernelSlot<191> : KernelSlotEntry<"MultiplyByWeights", "MultiplyByWeights", KernelBinding::ByLevel,
                                         &lh::simd::baseline::MultiplyByWeights, &lh::simd::avx2::MultiplyByWeights,
                                         &lh::simd::avx512::MultiplyByWeights> {};
// Equal bits from equal weights is all that this slot can promise. If the weights come from slot
// 190, whose builds may differ in the last places, the final output can still differ between
// machines although the multiplication does not.
inline constexpr KernelCaller<191> MultiplyByWeights;

// A stereo pair times a smooth fade's fading stretch in one pass, its
// weights FadeWeights' of the same build.
template <>
struct KernelSlot<192> : KernelSlotEntry<"FadePair", "FadePair", KernelBinding::ByLevel, &lh::simd::baseline::FadePair,
                                         &lh::simd::avx2::FadePair, &lh::simd::avx512::FadePair> {};
// Because the weights are those of FadeWeights in the same build, a pair faded here matches
// weights drawn from slot 190 at the same level. Both lines have to keep the same binding for
// that, and a change to the cubic in one build has to reach both of its kernels.
inline constexpr KernelCaller<192> FadePair;

// Slot numbers serve directly as indexes into the array in KernelTable.cpp, whose first element is
// slot 0, so numbering has to start from 0.
constexpr int kFirstKernelSlot = 0;
// This is the highest slot number plus one: 192 + 1. The array of slot operations is built for 0
// to 192 from it. A slot 193 added without raising it would still be callable, but
// ForceKernelLevelForTesting would not unbind it, and a test would go on running the build bound
// before; BoundKernelBuildOfSlot would give -1 for it.
constexpr int kKernelSlotCount = 193;

// Tests only: forces the processor level (never above the machine's own, see
// SetCpuLevelForTesting) and puts every slot back to its dispatcher, so that
// the next call of each kernel binds the build of that level; the added
// rebinds (see AddKernelRebind) choose again at once. A kernel a caller took
// with BoundKernel and keeps (the companion modules' steady plan keeps its
// moved-gain kernel until the layout is recorded again) keeps its build: a
// test that forces a level sets such callers up after it. Returns the level
// in effect.
int32_t ForceKernelLevelForTesting(int32_t level);

// The build each slot is bound to (-1: not bound yet, or not built here).
int BoundKernelBuildOfSlot(int slot);
// Gives the kernel's own name, the one callers write, and not the name from the numbered list. A
// number outside the table is allowed and does not give null, so the result can be printed without
// a check. The text is static and must not be freed.
const char* KernelNameOfSlot(int slot);
