/*
 * Turns a command line into one offline render: the arguments become an Options value, the input
 * is loaded or generated, a RenderSession runs the plug-in over it, and the result is saved as a
 * WAV file. The sample rate has to be settled before the session exists, because the session, the
 * generated signals and the progress display all take it from the same settings. Helpers report
 * bad usage by throwing RenderUsageError, which RunRenderCommand turns into a line on err and an
 * exit status.
 */
#include "tools/render/RenderCommand.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/errors/YException.h"
#include "io/audio/LoadAudioFile.h"
#include "io/audio/SaveWAVFile.h"
#include "io/audio/YSampleBuffer.h"
#include "io/streams/YFileStream.h"
#include "platform/FileSystem.h"
#include "plugin/product/CustomPlugin.h"
#include "reverb/YReverbModule.h"
#include "tools/render/RenderProgressDisplay.h"
#include "tools/render/RenderSession.h"
#include "tools/render/StandInPlugin.h"
#include "tools/render/TestSignals.h"

namespace {

// The parameters the shorthand options set.
constexpr const char* kModeParameter = "Mode";
constexpr const char* kDryWetParameter = "Dry / Wet";
// Tried only when no parameter answers to the spaced name above, so one option serves both
// spellings.
constexpr const char* kModuleDryWetParameter = "Dry/Wet";
// The --noise error message spells this limit out as text, so the two have to change together. At
// 48000 Hz it allows 172,800,000 frames per channel.
constexpr double kMaxNoiseSeconds = 3600.0;

// The defaults quoted here are plain text; those for channels, output and format are set in
// Options below and must be kept in step.
constexpr const char* kHelp =
    "Usage: lanternhall-render [options] [INPUT]\n"
    "Renders a signal through the plug-in, offline, into a 32-bit float WAV file.\n"
    "\n"
    "Input (one of; the unit impulse by default):\n"
    "  INPUT                 a WAV, AIFF or FLAC file\n"
    "  --signal NAME         built-in: impulse, pink (200 ms pink-noise burst), pluck (a phrase)\n"
    "  --noise SECONDS       white noise of this length (for timing)\n"
    "Plug-in settings:\n"
    "  --mode NAME           the Mode parameter (--list-modes shows the names)\n"
    "  --dry-wet VALUE       the Dry/Wet parameter, in its own units\n"
    "  --set NAME=VALUE      any parameter by name, in its own units (repeatable)\n"
    "  --index N=POSITION    any parameter by host index, position 0 to 1 (repeatable)\n"
    "Render:\n"
    "  --rate HZ             sample rate (default 48000, or the input file's)\n"
    "  --block N             block size (default 512)\n"
    "  --channels N          output channels (default 2)\n"
    "  --tail SECONDS        longest tail after the input (default 30); it ends sooner once\n"
    "                        the output stays below -100 dB\n"
    "  --output PATH         the WAV file (default render.wav); written whole or not at all\n"
    "  --format F            float (default), pcm24 or pcm16\n"
    "  --module              render through one reverb module alone (its own parameter names)\n"
    "                        instead of the product\n"
    "  --stand-in            render through the reverb-free stand-in plug-in (gain, dry/wet)\n"
    "  --quiet               no progress\n"
    "  --list                print the parameters (index, name, value) and exit\n"
    "  --list-modes          print the Mode parameter's names and exit\n"
    "  --help                this text\n";

// ParseOptions overwrites these fields in argument order, so the last of a repeated option wins,
// while the named and indexed settings pile up in the order given.
struct Options {
    RenderSettings settings;
    std::string input;
    TestSignal signal = TestSignal::Impulse;
    // Zero means no noise was asked for; ParseOptions accepts only lengths above zero, so the two
    // cannot be confused.
    double noiseSeconds = 0.0;
    // Tells an explicit --rate from the default: an input file's rate silently replaces the
    // default but must match a rate the user gave.
    bool rateGiven = false;
    int32_t channels = 2;
    std::string output = "render.wav";
    WAVSampleFormat format = WAVSampleFormat::Float32;
    bool quiet = false;
    bool standIn = false;
    bool module = false;
    bool help = false;
    bool list = false;
    bool listModes = false;
};

double ParseNumberOption(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "48000Hz" leaves end on the H and is
    // refused. Empty text leaves end on the terminator and needs its own test; "1e400" and "nan"
    // fail the finite check.
    if (text.empty() || *end != '\0' || !std::isfinite(value)) {
        throw RenderUsageError(option + ": '" + text + "' is not a number");
    }
    return value;
}

// Goes through a double, so "512.0" and "1e3" pass as whole numbers and "1.5" does not.
int32_t ParseIntegerOption(const std::string& option, const std::string& text) {
    const double value = ParseNumberOption(option, text);
    // The 1e9 bound lies below the int32_t maximum of 2,147,483,647, which keeps the cast below
    // defined.
    if (value != std::floor(value) || std::fabs(value) > 1e9) {
        throw RenderUsageError(option + ": '" + text + "' is not a whole number");
    }
    return int32_t(value);
}

// NAME=VALUE, both parts present.
std::pair<std::string, std::string> SplitAssignment(const std::string& option, const std::string& text) {
    // Splits at the first '=', so "A=b=c" gives the name "A" and the text "b=c".
    const size_t at = text.find('=');
    if (at == std::string::npos || at == 0) {
        throw RenderUsageError(option + ": '" + text + "' is not NAME=VALUE");
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

Options ParseOptions(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Moves i onto the option's value, so the loop's own ++i then steps past it, and args[i]
        // in the error messages below is the value just read. The value is taken as it stands,
        // even with a leading dash, so "--dry-wet -6" parses.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw RenderUsageError(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--quiet" || arg == "-q") {
            o.quiet = true;
        } else if (arg == "--stand-in") {
            o.standIn = true;
        } else if (arg == "--module") {
            o.module = true;
        } else if (arg == "--list") {
            o.list = true;
        } else if (arg == "--list-modes") {
            o.listModes = true;
        } else if (arg == "--signal") {
            if (!FindTestSignal(FromSystemText(value()), o.signal)) {
                throw RenderUsageError("--signal: '" + args[i] + "' is not impulse, pink or pluck");
            }
        } else if (arg == "--noise") {
            o.noiseSeconds = ParseNumberOption(arg, value());
            if (!(o.noiseSeconds > 0.0 && o.noiseSeconds <= kMaxNoiseSeconds)) {
                throw RenderUsageError("--noise: " + args[i] + " s is outside 0 to 3600 s");
            }
        } else if (arg == "--mode") {
            // The text stays unparsed until the session can look up the parameter; the empty third
            // field means there is no fallback name.
            o.settings.named.push_back({kModeParameter, value(), ""});
        } else if (arg == "--dry-wet") {
            // The product's name, else the one a single module uses.
            o.settings.named.push_back({kDryWetParameter, value(), kModuleDryWetParameter});
        } else if (arg == "--set") {
            auto [name, text] = SplitAssignment(arg, value());
            o.settings.named.push_back({name, text, ""});
        } else if (arg == "--index") {
            auto [index, text] = SplitAssignment(arg, value());
            // "3=0.5" becomes index 3 at position 0.5. The ranges are checked by the session,
            // which knows how many parameters there are.
            o.settings.indexed.push_back({ParseIntegerOption(arg, index), ParseNumberOption(arg, text)});
        } else if (arg == "--rate") {
            o.settings.sampleRate = ParseNumberOption(arg, value());
            o.rateGiven = true;
        } else if (arg == "--block") {
            o.settings.blockSize = ParseIntegerOption(arg, value());
        } else if (arg == "--channels") {
            o.channels = ParseIntegerOption(arg, value());
        } else if (arg == "--tail") {
            o.settings.maxTailSeconds = ParseNumberOption(arg, value());
        } else if (arg == "--output" || arg == "-o") {
            o.output = value();
        } else if (arg == "--format") {
            const std::string& f = value();
            if (f == "float") {
                o.format = WAVSampleFormat::Float32;
            } else if (f == "pcm24") {
                o.format = WAVSampleFormat::PCM24;
            } else if (f == "pcm16") {
                o.format = WAVSampleFormat::PCM16;
            } else {
                throw RenderUsageError("--format: '" + f + "' is not float, pcm24 or pcm16");
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to count as an option and falls through to the input name.
            throw RenderUsageError("unknown option " + arg + " (--help lists them)");
        } else if (o.input.empty()) {
            o.input = arg;
        } else {
            throw RenderUsageError("one input file only ('" + o.input + "', then '" + arg + "')");
        }
    }
    // Tested after the loop because the two may come in either order.
    if (!o.input.empty() && o.noiseSeconds > 0.0) {
        throw RenderUsageError("an input file and --noise: choose one");
    }
    return o;
}

// The folder the output goes into must exist before anything is rendered.
void CheckOutputFolder(const std::string& output) {
    if (output.empty() || output.back() == '/') {
        throw RenderUsageError("output '" + output + "' is not a file name");
    }
    const size_t slash = output.rfind('/');
    // "render.wav" gives ".", "/a.wav" gives "/" and "out/a.wav" gives "out"; without the middle
    // case, a file in the root would yield an empty folder name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
    if (!lh::platform::FolderExists(folder)) {
        throw RenderUsageError("output folder '" + folder + "' does not exist");
    }
    if (lh::platform::FolderExists(output)) {
        throw RenderUsageError("output '" + output + "' is a folder");
    }
}

std::string Narrow(const YString& text) { return ToSystemPath(text); }

// Shared by both creators below, so the module alone carries the same type name and category as
// the product.
YPluginCreateInfo ProductInfo() {
    YPluginCreateInfo info;
    info.typeName = YString::Literal("Lanternhall");
    info.category = YString::Literal("Reverb");
    return info;
}

// The product, as a host entry creates it.
YAudioPlugin* CreateProduct() { return CreateCustomPlugin(ProductInfo()); }

// One reverb module on its own, as the product holds nine of them.
YAudioPlugin* CreateReverbModule() { return new YReverbModule(ProductInfo()); }

}  // namespace

RenderPluginCreator DefaultRenderPluginCreator() { return &CreateProduct; }
RenderPluginCreator ReverbModuleRenderPluginCreator() { return &CreateReverbModule; }

int RunRenderCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, bool terminal,
                     RenderPluginCreator creator) {
    try {
        Options o = ParseOptions(args);
        // Help is answered after the whole line has parsed, so a bad option next to --help still
        // ends with status 2.
        if (o.help) {
            std::fputs(kHelp, out);
            return 0;
        }
        YSampleBuffer input;
        if (!o.input.empty()) {
            // Caught here because the outer YException handler returns 2, while an unreadable
            // input has to return 1.
            try {
                LoadAudioFile(input, FromSystemText(o.input));
            } catch (const YException& e) {
                std::fprintf(err, "lanternhall-render: %s\n", Narrow(e.Message()).c_str());
                return 1;
            }
            // A 44100 Hz file with --rate 48000 is refused; with --rate 44100, or no --rate, it
            // goes on at its own rate.
            if (o.rateGiven && input.SampleRate != o.settings.sampleRate) {
                throw RenderUsageError("the input is at " + std::to_string(std::lround(input.SampleRate)) +
                                       " Hz and --rate asks for another rate: the tool does not resample");
            }
            o.settings.sampleRate = input.SampleRate;
        }
        const bool listing = o.list || o.listModes;
        // Listing writes no file, so the output path is left unchecked then.
        if (!listing) CheckOutputFolder(o.output);
        if (o.module) creator = ReverbModuleRenderPluginCreator();
        RenderSession session(o.standIn ? CreateStandInPlugin() : creator(), o.settings, o.channels);
        if (listing) {
            if (o.list) std::fputs(session.ListParameters().c_str(), out);
            const int32_t mode = session.FindParameter(kModeParameter);
            // A plug-in without this parameter gives -1; nothing is printed and the status is
            // still 0.
            if (o.listModes && mode >= 0) {
                for (const std::string& name : session.StepTexts(mode)) std::fprintf(out, "%s\n", name.c_str());
            }
            return 0;
        }
        // Noise takes precedence over --signal. With an input file neither branch runs, as the
        // buffer is already filled.
        if (o.noiseSeconds > 0.0) {
            MakeNoise(o.settings.sampleRate, o.noiseSeconds, input, o.channels);
        } else if (o.input.empty()) {
            MakeTestSignal(o.signal, o.settings.sampleRate, input, o.channels);
        }
        // Its clock starts on construction, so loading, signal generation and plug-in set-up stay
        // out of the real-time factor.
        RenderProgressDisplay display(err, terminal, o.quiet, o.settings.sampleRate);
        YSampleBuffer output;
        session.Render(input, output, [&](int64_t done, int64_t most) { display.Update(done, most); });
        // Counts the frames kept after the session has trimmed latency and the quiet end, and
        // comes before saving so that disk time is not measured.
        display.Finish(output.Frames);
        try {
            SaveWAVFile(output, FromSystemText(o.output), o.format);
        } catch (const YException& e) {
            throw RenderUsageError(Narrow(e.Message()));
        }
        // Only the path goes to out, as progress goes to err, so a script can read it from there.
        if (!o.quiet) std::fprintf(out, "%s\n", o.output.c_str());
        return 0;
    } catch (const RenderUsageError& e) {
        std::fprintf(err, "lanternhall-render: %s\n", e.what());
        return 2;
    } catch (const YException& e) {
        std::fprintf(err, "lanternhall-render: %s\n", Narrow(e.Message()).c_str());
        return 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "lanternhall-render: out of memory\n");
        return 2;
    }
}
