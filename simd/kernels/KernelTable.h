#pragma once
// The one table of kernel slots. Every kernel is called through the pointer
// of its slot (see simd/dispatch/KernelDispatch.h); a slot's line names the
// kernel, the name the slot goes by in the numbered kernel list, how the
// slot binds and its three builds (baseline, AVX2, AVX-512). A wider build
// added later goes into the same line. Slots 0 to 33 hold the oscillator
// kernels and slot 152 the saturation selector; they are bound by the same
// mechanism and listed where those kernels live.
//
// Callers write the kernel name as a function: VecAddScaled(y, x, n, g).

#include "simd/vector/VectorKernels.h"
#include "simd/biquad/BiquadKernels.h"
#include "simd/utility/UtilityKernels.h"
#include "simd/arrays64/DoubleArrayKernels.h"
#include "simd/dispatch/KernelDispatch.h"

template <> struct KernelSlot<34> : KernelSlotPending<"VecFirAccumulate", "FirAccumulate"> {};
template <> struct KernelSlot<35>
    : KernelSlotEntry<"VecAnyAbsAtLeast", "AnyAbsAtLeast", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecAnyAbsAtLeast, &lh::simd::avx2::VecAnyAbsAtLeast, &lh::simd::avx512::VecAnyAbsAtLeast> {};
inline constexpr KernelCaller<35> VecAnyAbsAtLeast;
template <> struct KernelSlot<36>
    : KernelSlotEntry<"VecNegate", "NegateInPlace", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecNegate, &lh::simd::avx2::VecNegate, &lh::simd::avx512::VecNegate> {};
inline constexpr KernelCaller<36> VecNegate;
template <> struct KernelSlot<37>
    : KernelSlotEntry<"VecRampFill", "FillRamp", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecRampFill, &lh::simd::avx2::VecRampFill, &lh::simd::avx512::VecRampFill> {};
inline constexpr KernelCaller<37> VecRampFill;
template <> struct KernelSlot<38>
    : KernelSlotEntry<"VecFraction", "FractionalPart", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecFraction, &lh::simd::avx2::VecFraction, &lh::simd::avx512::VecFraction> {};
inline constexpr KernelCaller<38> VecFraction;
template <> struct KernelSlot<39>
    : KernelSlotEntry<"VecConstantMinus", "SubtractFromScalar", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecConstantMinus, &lh::simd::avx2::VecConstantMinus, &lh::simd::avx512::VecConstantMinus> {};
inline constexpr KernelCaller<39> VecConstantMinus;
template <> struct KernelSlot<40>
    : KernelSlotEntry<"VecClamp", "Clamp", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecClamp, &lh::simd::avx2::VecClamp, &lh::simd::avx512::VecClamp> {};
inline constexpr KernelCaller<40> VecClamp;
template <> struct KernelSlot<41> : KernelSlotPending<"VecDeinterleave2", "DeinterleavePairs"> {};
template <> struct KernelSlot<42> : KernelSlotPending<"VecGatherStrided", "GatherStrided"> {};
template <> struct KernelSlot<43> : KernelSlotPending<"VecGatherStridedAdd", "AddStrided"> {};
template <> struct KernelSlot<44>
    : KernelSlotEntry<"VecMultiplyRamp", "MultiplyByRamp", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecMultiplyRamp, &lh::simd::avx2::VecMultiplyRamp, &lh::simd::avx512::VecMultiplyRamp> {};
inline constexpr KernelCaller<44> VecMultiplyRamp;
template <> struct KernelSlot<45>
    : KernelSlotEntry<"VecAddScaled", "AddScaled", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecAddScaled, &lh::simd::avx2::VecAddScaled, &lh::simd::avx512::VecAddScaled> {};
inline constexpr KernelCaller<45> VecAddScaled;
template <> struct KernelSlot<46>
    : KernelSlotEntry<"VecAddScaledRamp", "AddMultipliedByRamp", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecAddScaledRamp, &lh::simd::avx2::VecAddScaledRamp, &lh::simd::avx512::VecAddScaledRamp> {};
inline constexpr KernelCaller<46> VecAddScaledRamp;
template <> struct KernelSlot<47>
    : KernelSlotEntry<"VecOffsetScale", "OffsetThenScale", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecOffsetScale, &lh::simd::avx2::VecOffsetScale, &lh::simd::avx512::VecOffsetScale> {};
inline constexpr KernelCaller<47> VecOffsetScale;
template <> struct KernelSlot<48>
    : KernelSlotEntry<"VecOffsetScaleClamp", "OffsetScaleClamp", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecOffsetScaleClamp, &lh::simd::avx2::VecOffsetScaleClamp, &lh::simd::avx512::VecOffsetScaleClamp> {};
inline constexpr KernelCaller<48> VecOffsetScaleClamp;
template <> struct KernelSlot<49>
    : KernelSlotEntry<"VecScaleOffset", "ScaleThenOffset", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecScaleOffset, &lh::simd::avx2::VecScaleOffset, &lh::simd::avx512::VecScaleOffset> {};
inline constexpr KernelCaller<49> VecScaleOffset;
template <> struct KernelSlot<50>
    : KernelSlotEntry<"VecScaleToTwo", "ScaleToBoth", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecScaleToTwo, &lh::simd::avx2::VecScaleToTwo, &lh::simd::avx512::VecScaleToTwo> {};
inline constexpr KernelCaller<50> VecScaleToTwo;
template <> struct KernelSlot<51>
    : KernelSlotEntry<"VecAddScaledToTwo", "AddScaledToBoth", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecAddScaledToTwo, &lh::simd::avx2::VecAddScaledToTwo, &lh::simd::avx512::VecAddScaledToTwo> {};
inline constexpr KernelCaller<51> VecAddScaledToTwo;
template <> struct KernelSlot<52>
    : KernelSlotEntry<"VecMultiplyToTwo", "MultiplyToBoth", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecMultiplyToTwo, &lh::simd::avx2::VecMultiplyToTwo, &lh::simd::avx512::VecMultiplyToTwo> {};
inline constexpr KernelCaller<52> VecMultiplyToTwo;
template <> struct KernelSlot<53>
    : KernelSlotEntry<"VecAddProductToTwo", "AddProductToBoth", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecAddProductToTwo, &lh::simd::avx2::VecAddProductToTwo, &lh::simd::avx512::VecAddProductToTwo> {};
inline constexpr KernelCaller<53> VecAddProductToTwo;
template <> struct KernelSlot<54>
    : KernelSlotEntry<"VecMultiplyScaled", "MultiplyScaled", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecMultiplyScaled, &lh::simd::avx2::VecMultiplyScaled, &lh::simd::avx512::VecMultiplyScaled> {};
inline constexpr KernelCaller<54> VecMultiplyScaled;
template <> struct KernelSlot<55>
    : KernelSlotEntry<"VecAddProductScaled", "AddMultipliedScaled", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecAddProductScaled, &lh::simd::avx2::VecAddProductScaled, &lh::simd::avx512::VecAddProductScaled> {};
inline constexpr KernelCaller<55> VecAddProductScaled;
template <> struct KernelSlot<56> : KernelSlotPending<"VecMix2", "MixTwo"> {};
template <> struct KernelSlot<57> : KernelSlotPending<"VecMixInPlace", "MixInto"> {};
template <> struct KernelSlot<58> : KernelSlotPending<"VecMix2Gains", "MixTwoWeighted"> {};
template <> struct KernelSlot<59> : KernelSlotPending<"VecMixInPlaceGains", "MixIntoWeighted"> {};
template <> struct KernelSlot<60> : KernelSlotPending<"VecMix2Ramp", "MixTwoRamped"> {};
template <> struct KernelSlot<61> : KernelSlotPending<"VecLerp", "InterpolateTwo"> {};
template <> struct KernelSlot<62> : KernelSlotPending<"VecComplexMultiplyConj", "MultiplyConjugate"> {};
template <> struct KernelSlot<63>
    : KernelSlotEntry<"VecFourthPower", "FourthPower", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecFourthPower, &lh::simd::avx2::VecFourthPower, &lh::simd::avx512::VecFourthPower> {};
inline constexpr KernelCaller<63> VecFourthPower;
template <> struct KernelSlot<64> : KernelSlotPending<"VecChannelPowerSum", "SumSquaresOfChannels"> {};
template <> struct KernelSlot<65> : KernelSlotPending<"VecChannelPowerSumScaled", "SumSquaresOfChannelsScaled"> {};
template <> struct KernelSlot<66>
    : KernelSlotEntry<"VecAdd", "Accumulate", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecAdd, &lh::simd::avx2::VecAdd, &lh::simd::avx512::VecAdd> {};
inline constexpr KernelCaller<66> VecAdd;
template <> struct KernelSlot<67>
    : KernelSlotEntry<"VecSplitTruncate", "SplitIntegerFraction", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecSplitTruncate, &lh::simd::avx2::VecSplitTruncate, &lh::simd::avx512::VecSplitTruncate> {};
inline constexpr KernelCaller<67> VecSplitTruncate;
template <> struct KernelSlot<68> : KernelSlotPending<"VecLeftRightToMidSide", "LeftRightToMidSide"> {};
template <> struct KernelSlot<69> : KernelSlotPending<"VecMidSideToLeftRight", "MidSideToLeftRight"> {};
template <> struct KernelSlot<70> : KernelSlotPending<"VecStereoPan", "StereoPan"> {};
template <> struct KernelSlot<71> : KernelSlotPending<"VecStereoPanRamp", "StereoPanRamp"> {};
template <> struct KernelSlot<72> : KernelSlotPending<"VecStereoPanLaw", "StereoPanWithLaw"> {};
template <> struct KernelSlot<73> : KernelSlotPending<"VecStereoPanLawRamp", "StereoPanWithLawRamp"> {};
template <> struct KernelSlot<74> : KernelSlotPending<"VecStereoPanWidth", "StereoWidthPan"> {};
template <> struct KernelSlot<75> : KernelSlotPending<"VecStereoWidth", "StereoWidth"> {};
template <> struct KernelSlot<76> : KernelSlotPending<"VecStereoWidthRamp", "StereoWidthRamp"> {};
template <> struct KernelSlot<77>
    : KernelSlotEntry<"VecSwap", "SwapArrays", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecSwap, &lh::simd::avx2::VecSwap, &lh::simd::avx512::VecSwap> {};
inline constexpr KernelCaller<77> VecSwap;
template <> struct KernelSlot<78> : KernelSlotPending<"VecMatrixMultiply", "SquareMatrixMultiply"> {};
template <> struct KernelSlot<79> : KernelSlotPending<"VecBoxAverage", "CenteredMovingAverage"> {};
template <> struct KernelSlot<80>
    : KernelSlotEntry<"VecMultiplyGeometric", "MultiplyByGeometricRamp", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecMultiplyGeometric, &lh::simd::avx2::VecMultiplyGeometric, &lh::simd::avx512::VecMultiplyGeometric> {};
inline constexpr KernelCaller<80> VecMultiplyGeometric;
template <> struct KernelSlot<81> : KernelSlotPending<"VecCombineAddConstant", "AddScalarProduct"> {};
template <> struct KernelSlot<82> : KernelSlotPending<"VecCombineSubtractConstant", "SubtractScalarProduct"> {};
template <> struct KernelSlot<83> : KernelSlotPending<"VecCombineMaxConstant", "MixTowardMaxScalar"> {};
template <> struct KernelSlot<84> : KernelSlotPending<"VecCombineMinConstant", "MixTowardMinScalar"> {};
template <> struct KernelSlot<85> : KernelSlotPending<"VecCombineMultiply", "MixTowardProduct"> {};
template <> struct KernelSlot<86> : KernelSlotPending<"VecCombineAdd", "AddScaled"> {};
template <> struct KernelSlot<87> : KernelSlotPending<"VecCombineSubtract", "SubtractScaled"> {};
template <> struct KernelSlot<88> : KernelSlotPending<"VecCombineMax", "MixTowardMax"> {};
template <> struct KernelSlot<89> : KernelSlotPending<"VecCombineMin", "MixTowardMin"> {};
template <> struct KernelSlot<90> : KernelSlotPending<"ShapeLinearGenerateFloat", "FillLinearSegment32"> {};
template <> struct KernelSlot<91> : KernelSlotPending<"ShapeLinearMapFloat", "MapLinearSegment32"> {};
template <> struct KernelSlot<92> : KernelSlotPending<"ShapeQuadraticGenerateFloat", "FillQuadraticSegment32"> {};
template <> struct KernelSlot<93> : KernelSlotPending<"ShapeQuadraticMapFloat", "MapQuadraticSegment32"> {};
template <> struct KernelSlot<94> : KernelSlotPending<"ShapeQuadraticBezierGenerateFloat", "FillBezierSegment32"> {};
template <> struct KernelSlot<95> : KernelSlotPending<"ShapeQuadraticBezierMapFloat", "MapBezierSegment32"> {};
template <> struct KernelSlot<96> : KernelSlotPending<"ShapeCubicGenerateFloat", "FillCubicSegment32"> {};
template <> struct KernelSlot<97> : KernelSlotPending<"ShapeCubicMapFloat", "MapCubicSegment32"> {};
template <> struct KernelSlot<98> : KernelSlotPending<"ShapeQuarticGenerateFloat", "FillQuarticSegment32"> {};
template <> struct KernelSlot<99> : KernelSlotPending<"ShapeQuarticMapFloat", "MapQuarticSegment32"> {};
template <> struct KernelSlot<100> : KernelSlotPending<"ShapeQuarticPairMapFloat", "MapDoubleQuarticSegment32"> {};
template <> struct KernelSlot<101> : KernelSlotPending<"ShapePowerGenerateFloat", "FillPowerSegment32"> {};
template <> struct KernelSlot<102> : KernelSlotPending<"ShapePowerMapFloat", "MapPowerSegment32"> {};
template <> struct KernelSlot<103> : KernelSlotPending<"ShapePowerPairMapFloat", "MapDoublePowerSegment32"> {};
template <> struct KernelSlot<104> : KernelSlotPending<"ShapeStairsGenerateFloat", "FillStairsSegment32"> {};
template <> struct KernelSlot<105> : KernelSlotPending<"ShapeStairsMapFloat", "MapStairsSegment32"> {};
template <> struct KernelSlot<106> : KernelSlotPending<"ShapePulsesGenerateFloat", "FillPulsesSegment32"> {};
template <> struct KernelSlot<107> : KernelSlotPending<"ShapePulsesMapFloat", "MapPulsesSegment32"> {};
template <> struct KernelSlot<108> : KernelSlotPending<"ShapeSawGenerateFloat", "FillSawSegment32"> {};
template <> struct KernelSlot<109> : KernelSlotPending<"ShapeSawMapFloat", "MapSawSegment32"> {};
template <> struct KernelSlot<110> : KernelSlotPending<"ShapeTriangleGenerateFloat", "FillTriangleSegment32"> {};
template <> struct KernelSlot<111> : KernelSlotPending<"ShapeTriangleMapFloat", "MapTriangleSegment32"> {};
template <> struct KernelSlot<112> : KernelSlotPending<"ShapeSineGenerateFloat", "FillSineSegment32"> {};
template <> struct KernelSlot<113> : KernelSlotPending<"ShapeSineMapFloat", "MapSineSegment32"> {};
template <> struct KernelSlot<114>
    : KernelSlotEntry<"VecNegateDouble", "NegateInPlace64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecNegateDouble, &lh::simd::avx2::VecNegateDouble, &lh::simd::avx512::VecNegateDouble> {};
inline constexpr KernelCaller<114> VecNegateDouble;
template <> struct KernelSlot<115>
    : KernelSlotEntry<"VecRampFillDouble", "FillRamp64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecRampFillDouble, &lh::simd::avx2::VecRampFillDouble, &lh::simd::avx512::VecRampFillDouble> {};
inline constexpr KernelCaller<115> VecRampFillDouble;
template <> struct KernelSlot<116>
    : KernelSlotEntry<"VecClampDouble", "Clamp64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecClampDouble, &lh::simd::avx2::VecClampDouble, &lh::simd::avx512::VecClampDouble> {};
inline constexpr KernelCaller<116> VecClampDouble;
template <> struct KernelSlot<117>
    : KernelSlotEntry<"VecOffsetScaleDouble", "OffsetThenScale64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecOffsetScaleDouble, &lh::simd::avx2::VecOffsetScaleDouble, &lh::simd::avx512::VecOffsetScaleDouble> {};
inline constexpr KernelCaller<117> VecOffsetScaleDouble;
template <> struct KernelSlot<118>
    : KernelSlotEntry<"VecScaleOffsetDouble", "ScaleThenOffset64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecScaleOffsetDouble, &lh::simd::avx2::VecScaleOffsetDouble, &lh::simd::avx512::VecScaleOffsetDouble> {};
inline constexpr KernelCaller<118> VecScaleOffsetDouble;
template <> struct KernelSlot<119>
    : KernelSlotEntry<"VecNormalizePairsDouble", "NormalizePairs64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecNormalizePairsDouble, &lh::simd::avx2::VecNormalizePairsDouble, &lh::simd::avx512::VecNormalizePairsDouble> {};
inline constexpr KernelCaller<119> VecNormalizePairsDouble;
template <> struct KernelSlot<120>
    : KernelSlotEntry<"VecRotatePairsDouble", "RotatePairs64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecRotatePairsDouble, &lh::simd::avx2::VecRotatePairsDouble, &lh::simd::avx512::VecRotatePairsDouble> {};
inline constexpr KernelCaller<120> VecRotatePairsDouble;
template <> struct KernelSlot<121>
    : KernelSlotEntry<"VecCubeDouble", "Cube64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecCubeDouble, &lh::simd::avx2::VecCubeDouble, &lh::simd::avx512::VecCubeDouble> {};
inline constexpr KernelCaller<121> VecCubeDouble;
template <> struct KernelSlot<122>
    : KernelSlotEntry<"VecFourthPowerDouble", "FourthPower64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecFourthPowerDouble, &lh::simd::avx2::VecFourthPowerDouble, &lh::simd::avx512::VecFourthPowerDouble> {};
inline constexpr KernelCaller<122> VecFourthPowerDouble;
template <> struct KernelSlot<123>
    : KernelSlotEntry<"VecSwapDouble", "SwapArrays64", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecSwapDouble, &lh::simd::avx2::VecSwapDouble, &lh::simd::avx512::VecSwapDouble> {};
inline constexpr KernelCaller<123> VecSwapDouble;
template <> struct KernelSlot<124> : KernelSlotPending<"ShapeLinearGenerateDouble", "FillLinearSegment64"> {};
template <> struct KernelSlot<125> : KernelSlotPending<"ShapeLinearMapDouble", "MapLinearSegment64"> {};
template <> struct KernelSlot<126> : KernelSlotPending<"ShapeQuadraticGenerateDouble", "FillQuadraticSegment64"> {};
template <> struct KernelSlot<127> : KernelSlotPending<"ShapeQuadraticMapDouble", "MapQuadraticSegment64"> {};
template <> struct KernelSlot<128> : KernelSlotPending<"ShapeQuadraticBezierGenerateDouble", "FillBezierSegment64"> {};
template <> struct KernelSlot<129> : KernelSlotPending<"ShapeQuadraticBezierMapDouble", "MapBezierSegment64"> {};
template <> struct KernelSlot<130> : KernelSlotPending<"ShapeCubicGenerateDouble", "FillCubicSegment64"> {};
template <> struct KernelSlot<131> : KernelSlotPending<"ShapeCubicMapDouble", "MapCubicSegment64"> {};
template <> struct KernelSlot<132> : KernelSlotPending<"ShapeQuarticGenerateDouble", "FillQuarticSegment64"> {};
template <> struct KernelSlot<133> : KernelSlotPending<"ShapeQuarticMapDouble", "MapQuarticSegment64"> {};
template <> struct KernelSlot<134> : KernelSlotPending<"ShapeQuarticPairMapDouble", "MapDoubleQuarticSegment64"> {};
template <> struct KernelSlot<135> : KernelSlotPending<"ShapePowerGenerateDouble", "FillPowerSegment64"> {};
template <> struct KernelSlot<136> : KernelSlotPending<"ShapePowerMapDouble", "MapPowerSegment64"> {};
template <> struct KernelSlot<137> : KernelSlotPending<"ShapePowerPairMapDouble", "MapDoublePowerSegment64"> {};
template <> struct KernelSlot<138> : KernelSlotPending<"ShapeStairsGenerateDouble", "FillStairsSegment64"> {};
template <> struct KernelSlot<139> : KernelSlotPending<"ShapeStairsMapDouble", "MapStairsSegment64"> {};
template <> struct KernelSlot<140> : KernelSlotPending<"ShapePulsesGenerateDouble", "FillPulsesSegment64"> {};
template <> struct KernelSlot<141> : KernelSlotPending<"ShapePulsesMapDouble", "MapPulsesSegment64"> {};
template <> struct KernelSlot<142> : KernelSlotPending<"ShapeSawGenerateDouble", "FillSawSegment64"> {};
template <> struct KernelSlot<143> : KernelSlotPending<"ShapeSawMapDouble", "MapSawSegment64"> {};
template <> struct KernelSlot<144> : KernelSlotPending<"ShapeTriangleGenerateDouble", "FillTriangleSegment64"> {};
template <> struct KernelSlot<145> : KernelSlotPending<"ShapeTriangleMapDouble", "MapTriangleSegment64"> {};
template <> struct KernelSlot<146> : KernelSlotPending<"ShapeSineGenerateDouble", "FillSineSegment64"> {};
template <> struct KernelSlot<147> : KernelSlotPending<"ShapeSineMapDouble", "MapSineSegment64"> {};
template <> struct KernelSlot<148>
    : KernelSlotEntry<"VecRampInt64", "FixedPointRamp", KernelBinding::SingleBuild,
                      &lh::simd::baseline::VecRampInt64> {};
inline constexpr KernelCaller<148> VecRampInt64;
template <> struct KernelSlot<149>
    : KernelSlotEntry<"VecReadTableCubic", "CubicTableRead", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecReadTableCubic, &lh::simd::avx2::VecReadTableCubic, &lh::simd::avx512::VecReadTableCubic> {};
inline constexpr KernelCaller<149> VecReadTableCubic;
template <> struct KernelSlot<150>
    : KernelSlotEntry<"VecSpectralTilt", "SpectralTilt", KernelBinding::ByLevel,
                      &lh::simd::baseline::VecSpectralTilt> {};
inline constexpr KernelCaller<150> VecSpectralTilt;
template <> struct KernelSlot<151>
    : KernelSlotEntry<"ScrambleBytes", "ScrambleBytes", KernelBinding::Avx2AtLevel8Only,
                      &lh::simd::baseline::ScrambleBytes, &lh::simd::avx2::ScrambleBytes> {};
inline constexpr KernelCaller<151> ScrambleBytes;
template <> struct KernelSlot<153>
    : KernelSlotEntry<"BiquadRunDouble", "BiquadF64", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadRunDouble> {};
inline constexpr KernelCaller<153> BiquadRunDouble;
template <> struct KernelSlot<154>
    : KernelSlotEntry<"BiquadRunDoubleAligned", "BiquadF64Scratch", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadRunDoubleAligned> {};
inline constexpr KernelCaller<154> BiquadRunDoubleAligned;
template <> struct KernelSlot<155>
    : KernelSlotEntry<"BiquadRunFloat", "BiquadF32", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadRunFloat> {};
inline constexpr KernelCaller<155> BiquadRunFloat;
template <> struct KernelSlot<156>
    : KernelSlotEntry<"BiquadRunFloatSaturated", "BiquadSaturateF32", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadRunFloatSaturated> {};
inline constexpr KernelCaller<156> BiquadRunFloatSaturated;
template <> struct KernelSlot<157>
    : KernelSlotEntry<"OnePoleRunFloat", "OnePoleF32", KernelBinding::ByLevel,
                      &lh::simd::baseline::OnePoleRunFloat> {};
inline constexpr KernelCaller<157> OnePoleRunFloat;
template <> struct KernelSlot<158>
    : KernelSlotEntry<"FourthOrderRunInPlace", "BiquadPairF64Scratch", KernelBinding::ByLevel,
                      &lh::simd::baseline::FourthOrderRunInPlace> {};
inline constexpr KernelCaller<158> FourthOrderRunInPlace;
template <> struct KernelSlot<159>
    : KernelSlotEntry<"BiquadMakePair", "BuildBiquadPair", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadMakePair> {};
inline constexpr KernelCaller<159> BiquadMakePair;
template <> struct KernelSlot<160>
    : KernelSlotEntry<"BiquadMakeBlockCoefficients", "BuildBiquadBlockTable", KernelBinding::Avx2AtLevel8Up,
                      &lh::simd::baseline::BiquadMakeBlockCoefficients> {};
inline constexpr KernelCaller<160> BiquadMakeBlockCoefficients;
template <> struct KernelSlot<161>
    : KernelSlotEntry<"FourthOrderMakeBlockCoefficients", "BuildBiquadPairBlockTable", KernelBinding::ByLevel,
                      &lh::simd::baseline::FourthOrderMakeBlockCoefficients> {};
inline constexpr KernelCaller<161> FourthOrderMakeBlockCoefficients;
template <> struct KernelSlot<162>
    : KernelSlotEntry<"BiquadCascadeFloat", "BiquadCascadeF32", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadCascadeFloat> {};
inline constexpr KernelCaller<162> BiquadCascadeFloat;
template <> struct KernelSlot<163>
    : KernelSlotEntry<"BiquadCascadeFloatIndirect", "BiquadCascadeListF32", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadCascadeFloatIndirect> {};
inline constexpr KernelCaller<163> BiquadCascadeFloatIndirect;
template <> struct KernelSlot<164>
    : KernelSlotEntry<"BiquadCascadeDouble", "BiquadCascadeF64", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadCascadeDouble> {};
inline constexpr KernelCaller<164> BiquadCascadeDouble;
template <> struct KernelSlot<165>
    : KernelSlotEntry<"BiquadCascadeDoubleIndirect", "BiquadCascadeListF64", KernelBinding::ByLevel,
                      &lh::simd::baseline::BiquadCascadeDoubleIndirect> {};
inline constexpr KernelCaller<165> BiquadCascadeDoubleIndirect;

constexpr int kFirstKernelSlot = 34;
constexpr int kKernelSlotCount = 166;

// Tests only: forces the processor level (never above the machine's own, see
// SetCpuLevelForTesting) and puts every slot back to its dispatcher, so that
// the next call of each kernel binds the build of that level. Returns the
// level in effect.
int32_t ForceKernelLevelForTesting(int32_t level);

// The build each slot is bound to (-1: not bound yet, or not built here).
int BoundKernelBuildOfSlot(int slot);
const char* KernelNameOfSlot(int slot);

