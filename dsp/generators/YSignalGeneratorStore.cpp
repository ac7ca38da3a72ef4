// The generator's settings walk. Writing leaves out values at their defaults
// and the settings of the mode not in use; reading starts from a reset, so an
// absent key means its default. Older forms stay readable: step values and
// types as child elements, harmonic tables as numbered attributes, the custom
// sample as raw floats. Trees come from chunks and presets: counts are
// limited before they index anything, the custom sample's size is capped,
// and a read that throws leaves the generator as it was.
#include "core/errors/YException.h"
#include "dsp/generators/YSignalGenerator.h"
#include "dsp/generators/YSignalGeneratorWork.h"
#include "io/streams/YMemoryStream.h"
#include "plugin/state/YStateKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Moves the generator's settings to and from a tree with one walk that serves both directions:
// helpers ask the context whether it is storing and then write or read the value through the same
// reference. A read runs under the generator lock with a snapshot to fall back on, and once it
// succeeds the table is rebuilt. The mode is transferred first because it picks the branch, and
// counts come before the arrays they bound. Both branches fill the staged records, limit them and
// then copy them to the active ones that the render uses.
const char* const kModeNames[2] = {"Normal", "Harmonics"};
// A name's position is its numeric value: AnalyzeSample takes 0 as the quick mode and 1 as fitting
// the measured length. Reordering the names would change what saved settings mean.
const char* const kDetectionNames[3] = {"Quick", "Accurate by detection", "Accurate by pitch"};

YHashedString Key(const char* name) { return YHashedString(YString::Literal(name)); }

// A number written whatever its value; read when present and finite.
void StoreAlways(YStoreContext& context, const char* name, double& value) {
    YXmlNode& node = *context.node;
    const YHashedString key = Key(name);
    if (context.IsStoring()) {
        node.SetAttribute(key, YVariant::FromDouble(value));
    } else if (node.HasAttribute(key)) {
        // GetAttribute takes no key and returns what the HasAttribute call just found, so no other
        // lookup on the node may come between the two.
        const YVariant& v = node.GetAttribute();
        const double read = v.GetType() == YVariantType::String ? v.AsString().ToDouble() : v.ToDouble();
        // NaN or infinity is dropped, which leaves the value the reset put there.
        if (std::isfinite(read)) value = read;
    }
}

// A limited number written always (the harmonics settings).
void StoreAlwaysInRange(YStoreContext& context, const char* name, double& value, double lo, double hi) {
    StoreAlways(context, name, value);
    // Runs after the transfer in both directions; a stored 1.7 read into a range of 0 to 1 ends up
    // as 1.
    value = std::clamp(value, lo, hi);
}

void StoreDouble(YStoreContext& context, const char* name, double& value, double defaultValue) {
    StoreDoubleKey(context, Key(name), value, defaultValue);
}

void StoreFlag(YStoreContext& context, const char* name, bool& value, bool defaultValue) {
    StoreFlagKey(context, Key(name), value, defaultValue);
}

// N is deduced from the array, so the name search cannot run past its end.
template <int N>
void StoreName(YStoreContext& context, const char* name, int32_t& value, int32_t defaultValue,
               const char* const (&names)[N]) {
    StoreNamedKey(context, Key(name), value, defaultValue, defaultValue, names, N,
                  [&](const YString& text) { return FindNameNoCase(text, names, N); });
}

// The child element of a walk: found or added in both directions.
YStoreContext Child(YStoreContext& context, const char* name) {
    // Reading adds a missing child too, so a caller that must tell absent from empty has to ask
    // HasSubItem before calling this.
    return context.ForChild(context.node->GetOrAddSubItem(YString::Literal(name)));
}

// Undoes what Child added when no value needed writing, or when a read found none. The node may
// not be used afterwards, so it is called after the last access.
void RemoveIfEmpty(YXmlNode* node) {
    if (node->GetAttributeCount() == 0 && node->GetChildCount() == 0) node->Remove();
}

// Count floats as a binary value, compressed when asked; reading leaves
// zeros after a shorter value.
void StoreFloats(YStoreContext& context, const char* name, float* values, int32_t count, bool compress) {
    if (context.IsStoring()) {
        context.node->GetOrAddSubItem(YString::Literal(name))
            ->SetBinaryValue(values, int64_t{count} * sizeof(float), compress);
        return;
    }
    YXmlNode* child = context.node->GetOrAddSubItem(YString::Literal(name));
    child->GetBinaryValue(values, count * static_cast<int32_t>(sizeof(float)), true, YXmlNode::kBinaryZeroFill);
}

bool IsDefaultStepPattern(const double* items) {
    const YGeneratorShape defaults;
    // Compares all kGeneratorSteps items, including those past the current step count.
    for (int32_t i = 0; i < kGeneratorSteps; ++i) {
        if (std::fabs(items[i] - defaults.Item[i]) >= 1e-10) return false;
    }
    return true;
}

// A copy leaves an envelope unpublished; a curve put back keeps whether its
// points are parameters, or their automation would stop reaching the render.
void RestoreCurve(YEnvelope& curve, const YEnvelope& saved) {
    // Has to be read before CopyFrom, which loses the flag, and is merged back in after it.
    const uint8_t published = curve.OwnerFlags & YEnvelope::kPointParameters;
    curve.CopyFrom(saved);
    curve.OwnerFlags |= published;
}

// What a failed read puts back: every plain setting, the curves, the
// current preset and the process-wide highlight switch.
struct Snapshot {
    // settings(g) copies just the settings base of the generator; the curves and the current
    // preset are not covered by it and are copied one by one.
    explicit Snapshot(YSignalGenerator& g) : settings(g), current(g.PresetManager.Current) {
        envelope.CopyFrom(g.Envelope);
        transform.CopyFrom(g.Transform);
        amplitude.CopyFrom(g.AmplitudeTransform);
        // StoreSettings writes this shared switch directly during a read, so a failed read has to
        // put it back too.
        highlight = YSignalGenerator::ShowHighlightPosition.load();
    }
    void Restore(YSignalGenerator& g) const {
        // Assigning through the base reference replaces the settings and leaves the rest of the
        // generator, such as its buffers and locks, alone.
        static_cast<YSignalGeneratorSettings&>(g) = settings;
        g.PresetManager.Current = current;
        RestoreCurve(g.Envelope, envelope);
        RestoreCurve(g.Transform, transform);
        RestoreCurve(g.AmplitudeTransform, amplitude);
        YSignalGenerator::ShowHighlightPosition.store(highlight);
    }
    YSignalGeneratorSettings settings;
    YCurrentPreset current;
    YEnvelope envelope, transform, amplitude;
    bool highlight = true;
};

}  // namespace

// Writing is a plain walk. Reading is all or nothing: either the new settings are committed and
// rendered, or the earlier ones return and the exception goes on to the caller.
void YSignalGenerator::Store(YStoreContext& context) {
    if (context.IsStoring()) {
        StoreSettings(context);
        return;
    }
    {
        // The whole read holds the generator lock: a rebuild never sees a
        // half-read generator, and one that fails is undone before it can.
        YScopedLock lock;
        // The helpers called below take the same lock again on this thread, so it has to be
        // re-entrant.
        lock.AcquireOptional(LockPtr);
        // Taken before StoreSettings, whose first act on reading is a reset. If this allocation
        // throws, nothing has been changed yet.
        const auto before = std::make_unique<Snapshot>(*this);
        try {
            StoreSettings(context);
            // Compiled here, so that the rebuild on the audio thread finds
            // the curves compiled.
            work_->PrepareCurves(*this);
        } catch (...) {
            before->Restore(*this);
            try {
                // The failed attempt may have compiled half-read curves, so the restored ones are
                // compiled again.
                work_->PrepareCurves(*this);
            } catch (...) {
                // The rebuild compiles them then.
            }
            throw;
        }
        // Audio loaded earlier does not belong to the settings just read. It is dropped only after
        // success, so a failed read keeps it.
        LoadedSample.Clear();
        ExtractedPeriod.Clear();
        // The call to Regenerate below does the pending rebuild. Clearing HarmonicsStale makes it
        // render the harmonics just read instead of computing them anew over the stored ones.
        RegenerationPending.store(false);
        HarmonicsStale.store(false);
        CommitSettings();
    }
    // Runs after the scope above has released the lock; Regenerate takes it again itself.
    Regenerate();
}

void YSignalGenerator::StoreSettings(YStoreContext& context) {
    const bool storing = context.IsStoring();
    YXmlNode& node = *context.node;
    if (!storing) Reset(false);
    // Comes before the branch on Mode below, so that a read follows the branch of the stored mode
    // and not that of the reset.
    StoreName(context, "Mode", Mode, kModeNormal, kModeNames);
    StoreFlag(context, "Normalize", Normalize, true);
    StoreFlag(context, "Invert", Invert, false);
    // The default depends on the use: off for an oscillator, on otherwise. An absent key therefore
    // reads differently in the two.
    StoreFlag(context, "InterpolateShapeChanges", InterpolateShapeChanges, !OscillatorFlag);
    // The switch is atomic, so the walk works on a plain copy and stores it back; when writing,
    // that puts the same value back.
    bool highlight = ShowHighlightPosition.load();
    StoreFlag(context, "ShowHighlightPosition", highlight, true);
    ShowHighlightPosition.store(highlight);
    StoreFlag(context, "Interpolate10", Interpolate10, true);
    StoreFlag(context, "Assignable", Assignable, true);

    if (Mode == kModeHarmonics) {
        YStoreContext harmonics = Child(context, "Harmonics");
        StoreHarmonicTable(harmonics);
        StoreHarmonicsSettings(harmonics);
    } else {
        YGeneratorShape& s = StagedShape;
        StoreDouble(context, "value", s.value, kShapeSine);
        StoreDoubleKeyInRange(context, Key("Smoothness"), s.Smoothness, 0, 0, 1);
        StoreDouble(context, "EnvelopeDepth", s.EnvelopeDepth, 0);
        // Writing asks whether the curve differs from the default, reading whether the element
        // exists. An element left out comes back as the default shape through the branch below.
        if (storing ? !IsDefaultCustomShape(Envelope) : node.HasSubItem("Envelope"_ys)) {
            YStoreContext envelope = Child(context, "Envelope");
            Envelope.Store(envelope, true);
        } else if (!storing) {
            ResetCustomShape();
        }
        YStoreContext step = Child(context, "Step");
        // Read and limited before the items and types, whose loops it bounds.
        StoreIntKeyInRange(step, Key("StepItemCount"), StepItemCount, 8, 1, kGeneratorSteps);
        StoreDouble(step, "StepDepth", s.StepDepth, 0);
        StoreFlag(step, "StepBaseLowest", StepBaseLowest, true);
        StoreIntKey(step, Key("StepQuantization"), StepQuantization, 1);
        const YHashedString preset = Key("STEPPRESET");
        // The attribute stands for the default pattern and sits on the generator's own node, not
        // on Step. Reading tests only its presence, whatever number it holds, and then ignores
        // stored items.
        if (storing ? IsDefaultStepPattern(s.Item) : node.HasAttribute(preset)) {
            if (storing) node.SetAttribute(preset, YVariant::FromInt(0));
            const YGeneratorShape defaults;
            std::copy(std::begin(defaults.Item), std::end(defaults.Item), s.Item);
        } else {
            StoreIndexedValues(step, s.Item, StepItemCount, "Item"_ys, 0, 1.0);
        }
        StoreIndexedInts(step, Types, StepItemCount, "Types"_ys, 0, 0);
        LimitSettings();
        RemoveIfEmpty(step.node);
        StoreOperations(context);
    }
    // Shared by both modes, so it stays outside the branch.
    PresetManager.Current.Store(context);
}

void YSignalGenerator::StoreOperations(YStoreContext& context) {
    YStoreContext ops = Child(context, "Operations");
    YGeneratorShape& s = StagedShape;
    StoreDouble(ops, "Phase", s.Phase, 0);
    StoreDouble(ops, "Skew", s.Skew, 0);
    StoreDouble(ops, "FullSkew", s.FullSkew, 0);
    StoreDouble(ops, "Halve", s.Halve, 0);
    StoreFlag(ops, "PostEnable", s.PostEnable, false);
    StoreFlag(ops, "PostWrap", s.PostWrap, false);
    StoreDouble(ops, "PostScale", s.PostScale, 1.0);
    StoreDouble(ops, "PostAdd", s.PostAdd, 0);
    StoreFlag(ops, "TransformEnable", TransformEnable, false);
    StoreFlag(ops, "AmplitudeTransformEnable", AmplitudeTransformEnable, false);
    // The names start at Harmonic2 while the arrays start at 0, so Harmonic8 goes to entry 6.
    for (int32_t h = 2; h <= 8; ++h) {
        StoreDoubleKey(ops, YHashedString(MakeIndexedName("Harmonic"_ys, h)), s.Harmonic[h - 2], 0);
        StoreDoubleKey(ops, YHashedString(MakeIndexedName("HarmonicPhase"_ys, h)), s.HarmonicPhase[h - 2], 0);
    }
    StoreDouble(ops, "Fundamental", Fundamental, 1.0);
    // Depends on the two enable flags transferred above. The curve of a disabled transform is not
    // written, and an enabled one without an element keeps the curve from the reset.
    const auto curve = [&](bool enabled, const char* name, YEnvelope& envelope) {
        if (!enabled || (!ops.IsStoring() && !ops.node->HasSubItem(YString::Literal(name)))) return;
        YStoreContext child = Child(ops, name);
        envelope.Store(child, true);
    };
    curve(TransformEnable, "Transform", Transform);
    curve(AmplitudeTransformEnable, "AmplitudeTransform", AmplitudeTransform);
    // Comes before Limit because it fills in Depth, which has to be limited and published with the
    // rest of the record.
    StoreCustomSample(context);
    s.Limit();
    {
        YScopedLock lock;
        lock.AcquireOptional(LockPtr);
        // Published in one copy under the lock, so that a rebuild sees either the old record or
        // the complete, limited new one.
        ActiveShape = StagedShape;
    }
    RemoveIfEmpty(ops.node);
}

void YSignalGenerator::StoreCustomSample(YStoreContext& context) {
    YXmlNode& node = *context.node;
    const YString name = "CustomSample"_ys;
    const YHashedString depth = Key("Depth");
    const YHashedString flac = Key("flac");
    if (context.IsStoring()) {
        if (!CustomSample) return;
        YXmlNode* child = node.GetOrAddSubItem(name);
        child->SetAttribute(depth, YVariant::FromDouble(StagedShape.Depth));
        YSampleBuffer buffer;
        float* channel = CustomTable;
        buffer.AttachChannels(&channel, 1, kGeneratorTableSize, 0);
        YMemoryStream stream;
        buffer.WriteFLAC(stream);
        // Passes false for compression, since the FLAC data is compressed already.
        child->SetBinaryValue(stream.GetData(), stream.GetSize(), false);
        // Marks the value as FLAC. Reading checks that the attribute exists, not what it holds;
        // without it the value is taken as raw floats.
        child->SetAttribute(flac, YVariant::FromInt(1));
        return;
    }
    if (!node.HasSubItem(name)) {
        CustomSample = false;
        StagedShape.Depth = 0;
        return;
    }
    // Returns the child that HasSubItem has just found, so the two calls have to stay together.
    YXmlNode& child = *node.GetSubItem();
    CustomSample = true;
    YStoreContext sample = context.ForChild(&child);
    // The current depth is passed as its own default, so a missing attribute leaves it unchanged.
    StoreDoubleKey(sample, depth, StagedShape.Depth, StagedShape.Depth);
    if (child.HasAttribute(flac)) {
        YMemoryStream stream;
        child.GetValue().WriteBufferToStream(stream, true, true, kMaxCustomSampleBytes);
        stream.Seek(0, kSeekStart);
        YSampleBuffer decoded;
        decoded.ReadFLAC(stream, kCustomSampleFrameLimit);
        // Decoded audio must match the table length exactly; with any other length the table
        // becomes silence instead of being stretched or partly filled.
        if (decoded.Frames == kGeneratorTableSize && decoded.ChannelCount >= 1) {
            std::memcpy(CustomTable, decoded.GetChannel(0), sizeof CustomTable);
        } else {
            std::fill(std::begin(CustomTable), std::end(CustomTable), 0.0f);
        }
    } else if (!child.GetValue().IsEmpty()) {
        child.GetBinaryValue(CustomTable, sizeof CustomTable, true, YXmlNode::kBinaryStrict);
    }
    // Runs for every format: a single NaN or infinity would spread through the mix and the
    // filters.
    for (float& v : CustomTable) v = std::isfinite(v) ? v : 0.0f;
}

void YSignalGenerator::StoreHarmonicTable(YStoreContext& context) {
    YXmlNode& node = *context.node;
    YGeneratorHarmonics& h = StagedHarmonics;
    const YHashedString count = Key("Count");
    if (context.IsStoring()) {
        node.SetAttribute(count, YVariant::FromInt(Count));
    } else if (node.HasAttribute(count)) {
        Count = node.GetAttribute().ToInt();
    }
    // Has to stand between reading Count and using it, because the calls below take it as the
    // number of floats to transfer.
    LimitSettings();
    if (context.IsStoring() || node.HasSubItem("Magnitudes"_ys)) {
        StoreFloats(context, "Magnitudes", h.Magnitudes, Count, true);
        StoreFloats(context, "Phases", h.Phases, Count, true);
    } else {
        // The older form fills at most Count entries, so both arrays are cleared first and the
        // rest stays zero.
        std::fill(std::begin(h.Magnitudes), std::end(h.Magnitudes), 0.0f);
        std::fill(std::begin(h.Phases), std::end(h.Phases), 0.0f);
        StoreIndexedFloats(context, h.Magnitudes, Count, "X"_ys, 0);
        StoreIndexedFloats(context, h.Phases, Count, "Y"_ys, 0);
    }
    // Covers the full arrays, not just the first Count entries. Magnitudes are held to 0 to 1,
    // while phases need only be finite.
    for (int32_t i = 0; i < kGeneratorHarmonics; ++i) {
        h.Magnitudes[i] = std::isfinite(h.Magnitudes[i]) ? std::clamp(h.Magnitudes[i], 0.0f, 1.0f) : 0.0f;
        h.Phases[i] = std::isfinite(h.Phases[i]) ? h.Phases[i] : 0.0f;
    }
    YScopedLock lock;
    lock.AcquireOptional(LockPtr);
    ActiveHarmonics = StagedHarmonics;
}

void YSignalGenerator::StoreHarmonicsSettings(YStoreContext& context) {
    YGeneratorHarmonics& h = StagedHarmonics;
    StoreAlwaysInRange(context, "Harmonicity", h.Harmonicity, -1, 1);
    StoreAlwaysInRange(context, "Slope", h.Slope, -1, 1);
    StoreAlwaysInRange(context, "Fullness", h.Fullness, 0, 1);
    StoreAlwaysInRange(context, "FundamentalMinimum", h.FundamentalMinimum, 0, 1);
    StoreAlwaysInRange(context, "SampleRatio", h.SampleRatio, 0, 1);
    const YHashedString seed = Key("Seed");
    if (context.IsStoring()) {
        YVariant v;
        // Kept as a 64-bit integer, since a double would lose the low bits of seeds beyond 2 to
        // the power of 53.
        v.SetInt64(Seed);
        context.node->SetAttribute(seed, v);
    } else if (context.node->HasAttribute(seed)) {
        Seed = context.node->GetAttribute().ToInt64();
    }
    StoreAlwaysInRange(context, "SamplePosition", SamplePosition, 0, 1);
    StoreDoubleKeyInRange(context, Key("SampleAveraging"), SampleAveraging, 1.0, 0, kGeneratorHarmonics);
    StoreName(context, "DetectionMode", DetectionMode, 2, kDetectionNames);
    const YHashedString path = Key("SampleFilePath");
    if (context.IsStoring()) {
        context.node->SetAttribute(path, YVariant::FromString(SampleFilePath));
    } else if (context.node->HasAttribute(path)) {
        context.node->GetAttribute().GetString(SampleFilePath);
    }
    // Read before the test below, which uses it to decide whether the measured arrays are
    // transferred. Their Count was limited by StoreHarmonicTable, so that call has to come first.
    StoreFlag(context, "SampleAvailable", SampleAvailable, false);
    if (SampleAvailable) {
        StoreFloats(context, "SampleMagnitudes", SampleMagnitudes, Count, true);
        StoreFloats(context, "SamplePhases", SamplePhases, Count, true);
    }
    YGeneratorPostProcess& post = h.PostProcess;
    StoreDoubleKeyInRange(context, Key("PostProcess.Sharpen"), post.Sharpen, 0, -1, 1);
    StoreDoubleKeyInRange(context, Key("PostProcess.Noise"), post.Noise, 0, 0, 1);
    StoreDoubleKeyInRange(context, Key("PostProcess.Clean"), post.Clean, 0, 0, 1);
    StoreDoubleKeyInRange(context, Key("PostProcess.Compress"), post.Compress, 0, 0, 1);
    StoreDoubleKeyInRange(context, Key("PostProcess.Harmonize"), post.Harmonize, 0, 0, 1);
    YScopedLock lock;
    lock.AcquireOptional(LockPtr);
    // StoreHarmonicTable published the record before these settings were read, so it is copied
    // again to bring them to the render.
    ActiveHarmonics = StagedHarmonics;
}
