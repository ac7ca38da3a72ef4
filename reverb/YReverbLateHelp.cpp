// Help texts of the late and early slot items, by id without the slot
// number. A text starting with "@" names a text of the library registry
// instead.
#include "reverb/YReverbLateHelp.h"

#include <cstddef>
#include <cstring>

#include "io/module/YLibraryRegistry.h"

namespace {

// Pairs one item id with its help text. Both members are bare pointers and the tables fill them
// with string literals, so nothing is allocated, owned or freed, and a text pointer handed out by
// a lookup stays valid for the whole run of the program. The tables need no constructor code at
// start-up, so lookups in them already work while other static objects are being built.
struct HelpEntry {
    // The lookup key, compared as a whole and with case. It must be unique within its table,
    // because a second entry with the same key would never be reached. Digits that belong to the
    // parameter name stay in it: "Param1L" and "Param2L" are separate keys, so a caller that
    // removed every digit from an id would ask for "ParamL" and find nothing.
    const char* base;
    // Either the help itself, with its markup tags, or "@" followed by a registry key. It must
    // never be null: an entry that gave just a base would compile, leave this pointer null, and
    // make ExpandSlotHelp read through it. The same happens if the comma between base and text is
    // lost, since neighbouring string literals then merge into one long base.
    const char* text;
};

// Entries may stand in any order, since the search compares keys one by one. Except for "Late" and
// "Designer", the keys carry an "L" that sets them apart from the early ones; it is mostly the
// last letter, but comes before the "F" or "Q" in keys such as "HPLF" and "LPLQ". Long texts are
// split into literals that the compiler joins with nothing in between, so the space at a break has
// to be inside one of the pieces. Twin controls such as "HPLF" and "LPLF" repeat their text, as
// there is no way to alias a key.
const HelpEntry kLateHelp[] = {
    {"Late",
     "<name>Late panel</name> contains parameters of the late reflections generator. It implements a state of the art "
     "algorithmic generator system, which you can actually program yourself, but in most cases it is best to start "
     "from presets. It lets you define your own reverberation algorithm from the several predefined modules. As all "
     "algorithmic reverberators it is based on a very complex feedback delay system and instead of providing direct "
     "access to the many parameters it has, it is controlled using a set of pseudorandom number of generators, which "
     "configure these parameters automatically. This way you can simply focus on the sound while clicking the "
     "randomizer buttons."},
    {"EarlyL",
     "<name>Early</name> switch makes the plugin think this LR is actually an early reflections generator. It makes it "
     "work well with the <reference>Early/late</reference> parameter. Without it you could still use a multiparameter "
     "to simulate proper early/late mix, but this option makes it much easier."},
    {"LengthL",
     "<name>Length</name> controls the decay length, an approximate time until the reverb decays to -60dB. Note that "
     "the actual decay time may vary with several other settings. Also the <reference>Algorithm</reference> may highly "
     "affect the decay length."},
    {"ComplexityL",
     "<name>Complexity</name> controls the structure of this late reflections generator. Its meaning depends on the "
     "<reference>Algorithm</reference>, but in most cases the higher the value is, the more complex and likely more "
     "natural the output will be, however the CPU requirements will increase as well."},
    {"SizeL",
     "<name>Size</name> controls the virtual room size. It controls the delay lengths used in the generator. The "
     "actual meaning depends on the <reference>Algorithm</reference>."},
    {"PredelayL",
     "<name>Predelay</name> defines the initial delay before the generator response, which simulates the space between "
     "the sound source and the listener. The longer the predelay is, the further away the source seems. There is also "
     "a global predelay, which delays the whole output of the plugin generated signal. This one delays only the output "
     "of this generator however."},
    {"VolumeL", "<name>Volume</name> defines the level of the output for this late reflections generator."},
    {"PanoramaL", "<name>Panorama</name> defines the panorama applied to the late reflections generator output."},
    {"InvertL",
     "<name>Invert</name> switch inverts the phase of the signal from this module. This can be handy when you "
     "experience phase cancellation problems when mixing the signal with the input signal using "
     "<reference>Dry/Wet</reference> knob for example."},
    {"ModulationL",
     "<name>Modulation panel</name> contains the moduation parameters for this generator. When this is disabled, the "
     "processor is taking the input signal directly. If you enable it, the input signal is modulated first, which "
     "often provides a pleasing evolving character at the expense of additional CPU requirements. It also effectively "
     "diminishes the possibility of comb filtering. Note that you can perform additional modulations within the actual "
     "<reference>Algorithm</reference>."},
    {"ModulationDepthL",
     "<name>Depth</name> controls the depth of the input modulation useful to further improve the realisticity of the "
     "produced reverberation. It can sound very artificial when overused."},
    {"ModulationRateL",
     "<name>Rate</name> controls the speed of the input modulation. The faster it is, the more pronounced the effect "
     "is. It can sound very artificial when overused."},
    {"HPL",
     "<name>High-pass panel</name> contains parameters of the optional high-pass filter processing the output of this "
     "generator."},
    {"LPL",
     "<name>Low-pass panel</name> contains parameters of the optional low-pass filter processing the output of this "
     "generator."},
    {"HPLF", "<name>Frequency</name> defines the filter cut-off frequency."},
    {"LPLF", "<name>Frequency</name> defines the filter cut-off frequency."},
    {"HPLQ", "<name>Q</name> defines resonance of the filter."},
    {"LPLQ", "<name>Q</name> defines resonance of the filter."},
    {"DampLowEnabledL",
     "<name>Dampening Low panel</name> contains parameters of the low frequency dampening filter. Its purpose is to "
     "simulate absorption by air and walls. If and how is this feature used depends on the "
     "<reference>Algorithm</reference>."},
    {"DampLowL",
     "<name>Gain</name> controls the filter gain, hence amount of the dampening. The lower it is, the more of the bass "
     "content is removed and less muffled the sound will be."},
    {"DampLowFL",
     "<name>Frequency</name> controls the filter frequency. The higher it is, the more of the bass content is removed "
     "and less muffled the sound will be."},
    {"DampLowQL",
     "<name>Q</name> controls the filter Q. The lower it is the smoother the effect will be, but it will also be less "
     "focused the low frequencies desired to attenuate."},
    {"DampLowSparseL",
     "<name>Sparse</name> lets you avoid filtering all internal delaylines and save CPU. The effect of dampening is "
     "lowered this way, but it is in fact more natural as it sort-of simulates different reflection surfaces. Value 1 "
     "means that every delay is filtered and provides highest dampening and highest CPU usage. Value 2 that every "
     "second delay is filtered etc. Note that this parameter is supported only by <value>R</value> and "
     "<value>RD</value> algorithm modules."},
    {"DampHighEnabledL",
     "<name>Dampening High panel</name> contains parameters of the high frequency dampening filter. Its purpose is to "
     "simulate absorption by air and walls. If and how is this feature used depends on the "
     "<reference>Algorithm</reference>."},
    {"DampHighL",
     "<name>Gain</name> controls the filter gain, hence amount of the dampening. The lower it is, the darker the sound "
     "will be."},
    {"DampHighFL",
     "<name>Frequency</name> controls the filter frequency. The lower it is, the darker the sound will be."},
    {"DampHighQL",
     "<name>Q</name> controls the filter Q. The lower it is the smoother the effect will be, but it will also be less "
     "focused the high frequencies desired to attenuate."},
    {"DampHighSparseL",
     "<name>Sparse</name> lets you avoid filtering all internal delaylines and save CPU. The effect of dampening is "
     "lowered this way, but it is in fact more natural as it sort-of simulates different reflection surfaces. Value 1 "
     "means that every delay is filtered and provides highest dampening and highest CPU usage. Value 2 that every "
     "second delay is filtered etc.Note that this parameter is supported only by <value>R</value> and "
     "<value>RD</value> algorithm modules."},
    {"Designer",
     "<name>Designer panel</name> controls the algorithm used in the late reflections generator and its parameters."},
    {"SeedL",
     "<name>Seed</name> controls the pseudorandom value generator for the delays and input/output coefficients. When "
     "the seed is the same, the generator always produces the same results, hence also the coefficients are the same. "
     "By clicking the button you can create a completely new sequence, hence it is an easy way to randomly change the "
     "results without messing with complicated parameters the generator is based on. There are billions of "
     "combinations the generator can produce."},
    {"Param1L",
     "<name>Param 1</name> controls the user defined parameter, which you can implant into the "
     "<reference>Algorithm</reference> via '$1'. Note that processing changes to this parameter requires an additional "
     "CPU power."},
    {"DelayMinL",
     "<name>Delay min</name> controls the minimum for the delay length used in the generator. This way you can make "
     "sparser or denser reflections and control the algorithm in general. If and how are these delay size actually "
     "used depends on the <reference>Algorithm</reference>."},
    {"PitchShiftL",
     "<name>Pitch shift</name> controls the amount of pitch shifting in semitones used in <reference>Pitch</reference> "
     "modules. If pitch modules are not used, the parameter will have no effect."},
    {"OrderDelayL",
     "<name>Delay order</name> controls the order of the delay lengths. On its own it doesn't make much sense, but "
     "along with other order settings it lets you set lowest coefficients for smallest delays for example. It also "
     "lets you control which parts of the algorithm get which delay lengths. Its effect depends a lot on the "
     "algorithm, but think about it this way: an algorithmic reverb is always based on some form of complex delay "
     "system. For starters you can think of several delays in series, one after the other. Now if the first delay is "
     "short, while the next delays are longer, the first echo will occur very quickly and then the density will get "
     "lower. Conversely if the first delay is long, the first echo will arrive sooner and the density will increase "
     "afterwards. If they are not sorted, anything is possible. In practice the situation is always far more complex, "
     "but the classic advice is try both options and see what suits you best. In most cases sorting provides tigher "
     "results, while no sorting results in more ambient results. If and how are these delay size actually used depends "
     "on the <reference>Algorithm</reference>."},
    {"FocusDelayL",
     "<name>Delay focus</name> controls the tendency of the pseudorandom value generator for the delay system "
     "coefficients. Lower values tend to produce shorter delays, which in effect causes quicker increase in the "
     "reflection density over time. Conversely, higher values tend to produce longer delays, which then slow down the "
     "density. However the output can still become very dense, just in longer time. If and how are the delay sizes "
     "actually used depends on the <reference>Algorithm</reference>."},
    {"WidthDelayL",
     "<name>Delay width</name> controls the tendency to produce different delay lengths for different channels, hence "
     "to provide wider stereo spectrum as a result of different processing in each channel. It is extended to surround "
     "as well. If and how are the delay lengths actually used depends on the <reference>Algorithm</reference>."},
    {"OrderInL",
     "<name>Input order</name> controls the order of the input coefficients. On its own it doesn't make much sense, "
     "but along with other order settings it lets you set lowest coefficients for smallest delays for example. It also "
     "lets you control which parts of the algorithm get which coefficients. If and how are these coefficients actually "
     "used depends on the <reference>Algorithm</reference>."},
    {"FocusInL",
     "<name>Input focus</name> controls the tendency of the pseudorandom value generator for the input coefficients. "
     "Lower values tend to produce lower input coefficients, which in effect usually produces less dense output. If "
     "and how are these coefficients actually used depends on the <reference>Algorithm</reference>."},
    {"WidthInL",
     "<name>Input width</name> controls the tendency to produce different coefficients for different channels, hence "
     "to provide wider stereo spectrum as a result of different processing in each channel. It is extended to surround "
     "as well. If and how are these coefficients actually used depends on the <reference>Algorithm</reference>."},
    {"PanicL",
     "<name>Panic</name> parameter has no direct meaning, but whenever it is changed, the LR module is reset. This may "
     "get handy when changing multiple controls via a multiparameter, where each change may cause various audio "
     "artifacts due to the delay lines being changed. You can then map this parameter to the same multiparameter, with "
     "completely random values, so that it is changed as well and as a result the whole engine is reset and no audio "
     "artifacts will occur. The drawback is that it then takes time before the reverb starts sounding the way it "
     "should since the delays are empty."},
    {"UnrelatedL",
     "<name>Channels unrelated</name> selects a different algorithm for generating delays for different channels. It "
     "will provide different stereo width results, depending on the algorithm and seed."},
    {"UnrelatedSeedL",
     "<name>Channel seeds unrelated</name> starts randomization for each channel with a different seed. This helps "
     "providing a wider image, since different channels will be processed differently. Note that this option does not "
     "affect generating delays and input & output coefficients."},
    {"Param2L",
     "<name>Param 2</name> controls the user defined parameter, which you can implant into the "
     "<reference>Algorithm</reference> via '$2'. Note that processing changes to this parameter requires an additional "
     "CPU power."},
    {"Param3L",
     "<name>Param 3</name> controls the user defined parameter, which you can implant into the "
     "<reference>Algorithm</reference> via '$3'. Note that processing changes to this parameter requires an additional "
     "CPU power."},
    {"DelayMaxL",
     "<name>Delay max</name> controls the maximum for the delay length used in the generator. This way you can make "
     "sparser or denser reflections and control the algorithm in general. If and how are these delay size actually "
     "used depends on the <reference>Algorithm</reference>."},
    {"OrderOutL",
     "<name>Output order</name> controls the order of the output coefficients. On its own it doesn't make much sense, "
     "but along with other order settings it lets you set lowest coefficients for smallest delays for example. It also "
     "lets you control which parts of the algorithm get which coefficients. If and how are these coefficients actually "
     "used depends on the <reference>Algorithm</reference>."},
    {"FocusOutL",
     "<name>Output focus</name> controls the tendency of the pseudorandom value generator for the output coefficients. "
     "Lower values tend to produce lower output coefficients, which in effect usually produces less dense output. If "
     "and how are these coefficients actually used depends on the <reference>Algorithm</reference>."},
    {"WidthOutL",
     "<name>Output width</name> controls the tendency to produce different coefficients for different channels, hence "
     "to provide wider stereo spectrum as a result of different processing in each channel. It is extended to surround "
     "as well. If and how are these coefficients actually used depends on the <reference>Algorithm</reference>."},
    {"WideningL", "@P_Widening"},
    {"CrossL", "@Reverb_Cross"},
    {"InputL", "@Reverb_Input"},
    {"OutputL", "@Reverb_Output"},
    {"AlgorithmL", "@Reverb_Algorithm"},
};

// Follows the same layout with "E" as the marker: "LengthE" here answers to "LengthL" in the late
// table, and "HPEF" to "HPLF". "WideningE", "CrossE", "InputE" and "OutputE" name the same
// registry keys as their late counterparts, so a changed registry text shows up for both kinds of
// slot, while an inline text must be edited in each table. Figures quoted in a text, such as the
// 64 taps of "ComplexityE", are plain words that nothing here ties to the signal code, so they
// have to be kept in step by hand.
const HelpEntry kEarlyHelp[] = {
    {"Early",
     "<name>Early reflections</name> switches this generator of early reflections on or off and holds its settings."},
    {"ModeE", "@Reverb_ER_Mode"},
    {"ComplexityE",
     "<name>Complexity</name> sets how many taps sound, up to 64. A fractional value fades the last tap in."},
    {"LengthE", "<name>Length</name> sets the time span of the taps: a tap time of 100% lies at this delay."},
    {"DecayE",
     "<name>Decay</name> sets how much the level changes from the first tap to the last. Negative values make later "
     "reflections quieter."},
    {"DeformE",
     "<name>Deform</name> bends the tap times towards the start (negative) or the end (positive) of the "
     "<reference>Length</reference>."},
    {"PredelayE", "<name>Predelay</name> delays the whole output of this generator."},
    {"VolumeE", "<name>Volume</name> sets the output level of this generator."},
    {"PanoramaE", "<name>Panorama</name> moves the output of this generator between left and right."},
    {"WideningE", "@P_Widening"},
    {"CrossE", "@Reverb_Cross"},
    {"InputE", "@Reverb_Input"},
    {"OutputE", "@Reverb_Output"},
    {"MonophonicE", "<name>Monophonic</name> makes every channel use the taps of the first channel."},
    {"InvertE", "<name>Invert</name> turns the polarity of this generator's output over."},
    {"ModulationE",
     "<name>Modulation</name> switches a slowly varying delay on the input of this generator, which blurs "
     "metallic colouring."},
    {"ModulationDepthE", "<name>Depth</name> sets how far the input modulation moves the delay."},
    {"ModulationRateE", "<name>Rate</name> sets how fast the input modulation moves, in hertz."},
    {"HPE", "<name>High-pass</name> switches a high-pass filter on the output of this generator."},
    {"LPE", "<name>Low-pass</name> switches a low-pass filter on the output of this generator."},
    {"HPEF", "<name>Frequency</name> sets the corner frequency of the filter."},
    {"LPEF", "<name>Frequency</name> sets the corner frequency of the filter."},
    {"HPEQ", "<name>Q</name> sets the resonance of the filter at its corner."},
    {"LPEQ", "<name>Q</name> sets the resonance of the filter at its corner."},
};

// Taking the table by reference to an array keeps its length in the type, so N is deduced and one
// body serves both tables although their sizes differ. No count or end marker has to be maintained
// when entries are added. A plain pointer to entries would not match this parameter, as its length
// would be lost. The base argument must be a non-null, terminated string, because it goes straight
// into strcmp.
template <size_t N>
const char* FindHelp(const HelpEntry (&table)[N], const char* base) {
    // A linear scan from the top, so the cost grows with the position of the key and a miss visits
    // the whole table. That suits tables of a few dozen entries; a caller that needs the same text
    // very often can keep the returned pointer instead of searching again.
    for (const HelpEntry& entry : table) {
        // Compares content, not addresses, so an id assembled at run time matches too. The whole
        // string has to agree: "HPE" does not stop at "HPEF" or "HPEQ", and "HPEQ" passes over the
        // "HPE" entry and goes on to its own.
        if (std::strcmp(entry.base, base) == 0) {
            // Hands the text out raw, with a leading "@" still in place. For "CrossL" the result
            // is "@Reverb_Cross", which is a pointer to a text and not something to show; it has
            // to pass through ExpandSlotHelp first.
            return entry.text;
        }
    }
    // An unknown id gives an empty string and not null, so the result can go into ExpandSlotHelp
    // without a check. A caller that must tell a miss from a hit can test whether the first
    // character is the terminator, since no entry in the tables has an empty text.
    return "";
}

}  // namespace

// The caller picks the table by picking the function; the id is not inspected to find out which
// kind of slot it belongs to. An early id such as "LengthE" therefore yields the empty string
// here. The table itself is private to this source file, so other code reaches it through this
// call.
const char* FindLateHelp(const char* base) { return FindHelp(kLateHelp, base); }

// The early counterpart, with the same result rules. The panel keys differ in form: "Early" is
// found here, while "EarlyL" is the late slot's switch and is found only by FindLateHelp.
const char* FindEarlyHelp(const char* base) { return FindHelp(kEarlyHelp, base); }

// Second step after either lookup: turns the raw text into the string to show. It expects a
// non-null pointer, which the lookups provide even for an unknown id. A registry result is
// returned as it comes, without a substitute if it is empty; LibraryHelpOr is the variant that has
// one.
YString ExpandSlotHelp(const char* text) {
    // Only the first character decides, so an "@" further on is ordinary text, and an inline text
    // cannot begin with one. The +1 drops the marker: "@Reverb_Input" is looked up as
    // "Reverb_Input". For the empty string of a failed lookup, text[0] is the terminator, so the
    // second branch is taken and the registry is not asked. Inline texts do not pass through
    // GetExpandedText, so whatever that call expands is not expanded in them.
    return text[0] == '@' ? YLibraryRegistry::Get().GetExpandedText(YString::Literal(text + 1))
                          : YString::Literal(text);
}

// For help that should come from the registry but has a built-in text to fall back on. The key is
// given bare, such as "Reverb_Cross", because no "@" is stripped here, unlike in ExpandSlotHelp.
YString LibraryHelpOr(const char* key, const char* fallback) {
    // The registry is asked on each call and nothing is cached here, so the choice between its
    // text and the fallback is made anew every time.
    YString text = YLibraryRegistry::Get().GetExpandedText(YString::Literal(key));
    // Emptiness is the sole test for a missing text, so a key whose registry text is really empty
    // also gets the fallback. The fallback is taken literally: an "@" at its start would stay in
    // the result and not lead to another lookup.
    return text.IsEmpty() ? YString::Literal(fallback) : text;
}
